/* A PKCS#11 module of the token tests: SoftHSM2 (or the module named by
 * VREL_TESTE_PKCS11_MODULO) behind a user PIN that blocks after three wrong
 * tries in a row, as most tokens do and SoftHSM2 does not. Every call is
 * passed to the module behind, except:
 *  - C_Login of the user: refused with CKR_PIN_LOCKED, without asking the
 *    module, once three wrong PINs came in a row; a wrong PIN adds one, a
 *    right one starts again from zero. The count lives in the file named by
 *    VREL_TESTE_PKCS11_ESTADO, so that it survives the process, as a token's
 *    does. Each C_Login of the user is appended to the file named by
 *    VREL_TESTE_PKCS11_LOG as "<PIN> <result in hexadecimal>".
 *  - C_GetTokenInfo: the user PIN flags tell the count (one wrong try:
 *    CKF_USER_PIN_COUNT_LOW; two or more: CKF_USER_PIN_FINAL_TRY as well);
 *    a blocked PIN shows as CKF_USER_PIN_LOCKED only when
 *    VREL_TESTE_PKCS11_INFORMA_BLOQUEIO is "1" (a token that does not say).
 *    With VREL_TESTE_PKCS11_SEM_FLAGS "1" no user PIN flag is shown at all
 *    (a token that never tells its PIN's state). With
 *    VREL_TESTE_PKCS11_FLAGS_POR_CARGA "1" the flags tell only the wrong
 *    tries made since this module was loaded (a module that keeps them in
 *    its memory and reads nothing of the card's count): a new load shows
 *    none, while the count that blocks the PIN is the file's.
 *  - C_InitPIN (the security officer's unblocking): the count goes back to
 *    zero.
 *  - A PIN-pad reader, when VREL_TESTE_PKCS11_TECLADO names a file: the
 *    token shows CKF_PROTECTED_AUTHENTICATION_PATH, and a C_Login of the
 *    user without a PIN takes the first line of that file as the PIN the
 *    user typed on the pad (the line is removed; none left: the user gave
 *    up, CKR_FUNCTION_CANCELED). It is logged as "teclado:<typed>" when the
 *    caller passed no PIN (NULL), "teclado-vazio:<typed>" when it passed an
 *    empty one.
 *  - Tokens alike, when VREL_TESTE_PKCS11_SERIE is set: every token shows
 *    that serial number (cloned software tokens show the same manufacturer,
 *    model, serial number and label), and each slot keeps its own count, in
 *    the state file's name followed by "-" and the slot's number; each
 *    C_Login is logged as "s<slot>:<PIN> <result>".
 *  - C_GetSlotList: with VREL_TESTE_PKCS11_SLOTS_INVERTIDOS "1" the slots
 *    come in the reverse order (tokens put back in the other order).
 *  - With VREL_TESTE_PKCS11_ESPERA_LOGIN set to a number of milliseconds
 *    (at most 5000), each C_Login of the user waits that long before the
 *    token answers, as a slow card does: two processes logging in at one
 *    moment overlap. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <p11-kit/pkcs11.h>

#define TENTATIVAS 3

static CK_FUNCTION_LIST_PTR modulo;
static CK_FUNCTION_LIST lista;
/* Wrong tries per slot since this load (VREL_TESTE_PKCS11_FLAGS_POR_CARGA). */
#define SLOTS_NA_CARGA 16
static struct {
    CK_SLOT_ID slot;
    int usado, erradas;
} naCarga[SLOTS_NA_CARGA];

static int* ErradasNaCarga(CK_SLOT_ID slot) {
    for (int i = 0; i < SLOTS_NA_CARGA; ++i)
        if (!naCarga[i].usado || naCarga[i].slot == slot) {
            naCarga[i].usado = 1;
            naCarga[i].slot = slot;
            return &naCarga[i].erradas;
        }
    return &naCarga[0].erradas;
}

static const char* SerieIgual(void) {
    const char* serie = getenv("VREL_TESTE_PKCS11_SERIE");
    return serie && serie[0] ? serie : NULL;
}

/* The file of the count of the slot's token. */
static const char* ArquivoEstado(CK_SLOT_ID slot, char* nome, size_t tamanho) {
    const char* estado = getenv("VREL_TESTE_PKCS11_ESTADO");
    if (!estado || !SerieIgual()) return estado;
    snprintf(nome, tamanho, "%s-%lu", estado, (unsigned long)slot);
    return nome;
}

static int Erradas(CK_SLOT_ID slot) {
    char nome[4096];
    const char* estado = ArquivoEstado(slot, nome, sizeof nome);
    int n = 0;
    FILE* f = estado ? fopen(estado, "r") : NULL;
    if (f) {
        if (fscanf(f, "%d", &n) != 1) n = 0;
        fclose(f);
    }
    return n;
}

static void GravarErradas(CK_SLOT_ID slot, int n) {
    char nome[4096];
    const char* estado = ArquivoEstado(slot, nome, sizeof nome);
    FILE* f = estado ? fopen(estado, "w") : NULL;
    if (!f) return;
    fprintf(f, "%d\n", n);
    fclose(f);
}

static void Registrar(CK_SLOT_ID slot, const char* origem, CK_UTF8CHAR_PTR pin, CK_ULONG tamanho, CK_RV rv) {
    const char* log = getenv("VREL_TESTE_PKCS11_LOG");
    FILE* f = log ? fopen(log, "a") : NULL;
    if (!f) return;
    if (SerieIgual()) fprintf(f, "s%lu:", (unsigned long)slot);
    fprintf(f, "%s%.*s %08lX\n", origem, (int)tamanho, pin ? (const char*)pin : "", (unsigned long)rv);
    fclose(f);
}

static int Ligado(const char* variavel) {
    const char* valor = getenv(variavel);
    return valor && strcmp(valor, "1") == 0;
}

static const char* Teclado(void) {
    const char* teclado = getenv("VREL_TESTE_PKCS11_TECLADO");
    return teclado && teclado[0] ? teclado : NULL;
}

/* The next PIN typed on the pad, taken out of the file; 0 when none is left. */
static int Digitar(char* pin, size_t tamanho) {
    const char* teclado = Teclado();
    char linhas[4096];
    FILE* f = fopen(teclado, "r");
    if (!f) return 0;
    const size_t n = fread(linhas, 1, sizeof linhas - 1, f);
    fclose(f);
    linhas[n] = 0;
    char* fim = strchr(linhas, '\n');
    if (n == 0 || !fim || (size_t)(fim - linhas) >= tamanho) return 0;
    memcpy(pin, linhas, (size_t)(fim - linhas));
    pin[fim - linhas] = 0;
    f = fopen(teclado, "w");
    if (!f) return 0;
    fputs(fim + 1, f);
    fclose(f);
    return 1;
}

static CK_SLOT_ID SlotDaSessao(CK_SESSION_HANDLE sessao) {
    CK_SESSION_INFO info;
    return modulo->C_GetSessionInfo(sessao, &info) == CKR_OK ? info.slotID : 0;
}

static CK_RV Login(CK_SESSION_HANDLE sessao, CK_USER_TYPE tipo, CK_UTF8CHAR_PTR pin, CK_ULONG tamanho) {
    if (tipo != CKU_USER) return modulo->C_Login(sessao, tipo, pin, tamanho);
    const CK_SLOT_ID slot = SlotDaSessao(sessao);
    const char* origem = "";
    char digitado[64];
    if (Teclado() && (!pin || tamanho == 0)) {
        origem = pin ? "teclado-vazio:" : "teclado:";
        if (!Digitar(digitado, sizeof digitado)) {
            Registrar(slot, origem, NULL, 0, CKR_FUNCTION_CANCELED);
            return CKR_FUNCTION_CANCELED;
        }
        pin = (CK_UTF8CHAR_PTR)digitado;
        tamanho = strlen(digitado);
    }
    const char* espera = getenv("VREL_TESTE_PKCS11_ESPERA_LOGIN");
    const long ms = espera ? atol(espera) : 0;
    if (ms > 0 && ms <= 5000) {
        const struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&t, NULL);
    }
    const int erradas = Erradas(slot);
    CK_RV rv = CKR_PIN_LOCKED;
    if (erradas < TENTATIVAS) {
        rv = modulo->C_Login(sessao, tipo, pin, tamanho);
        if (rv == CKR_PIN_INCORRECT) {
            GravarErradas(slot, erradas + 1);
            ++*ErradasNaCarga(slot);
        } else if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
            GravarErradas(slot, 0);
            *ErradasNaCarga(slot) = 0;
        }
    }
    Registrar(slot, origem, pin, tamanho, rv);
    return rv;
}

static CK_RV InformacoesToken(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    const CK_RV rv = modulo->C_GetTokenInfo(slot, info);
    if (rv != CKR_OK) return rv;
    const int erradas =
        Ligado("VREL_TESTE_PKCS11_FLAGS_POR_CARGA") ? *ErradasNaCarga(slot) : Erradas(slot);
    if (SerieIgual()) {
        memset(info->serialNumber, ' ', sizeof info->serialNumber);
        memcpy(info->serialNumber, SerieIgual(), strnlen(SerieIgual(), sizeof info->serialNumber));
    }
    info->flags &= ~(CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
    if (Teclado()) info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    if (Ligado("VREL_TESTE_PKCS11_SEM_FLAGS")) {
        info->flags &= ~CKF_USER_PIN_TO_BE_CHANGED;
        return rv;
    }
    if (erradas >= 1) info->flags |= CKF_USER_PIN_COUNT_LOW;
    if (erradas >= 2) info->flags |= CKF_USER_PIN_FINAL_TRY;
    if (erradas >= TENTATIVAS && Ligado("VREL_TESTE_PKCS11_INFORMA_BLOQUEIO")) info->flags |= CKF_USER_PIN_LOCKED;
    return rv;
}

static CK_RV ListarSlots(CK_BBOOL comToken, CK_SLOT_ID_PTR slots, CK_ULONG_PTR n) {
    const CK_RV rv = modulo->C_GetSlotList(comToken, slots, n);
    if (rv != CKR_OK || !slots || !Ligado("VREL_TESTE_PKCS11_SLOTS_INVERTIDOS")) return rv;
    for (CK_ULONG i = 0; i < *n / 2; ++i) {
        const CK_SLOT_ID s = slots[i];
        slots[i] = slots[*n - 1 - i];
        slots[*n - 1 - i] = s;
    }
    return rv;
}

static CK_RV DefinirPIN(CK_SESSION_HANDLE sessao, CK_UTF8CHAR_PTR pin, CK_ULONG tamanho) {
    const CK_RV rv = modulo->C_InitPIN(sessao, pin, tamanho);
    if (rv == CKR_OK) GravarErradas(SlotDaSessao(sessao), 0);
    return rv;
}

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR resultado) {
    if (!resultado) return CKR_ARGUMENTS_BAD;
    if (!modulo) {
        const char* caminho = getenv("VREL_TESTE_PKCS11_MODULO");
        void* biblioteca = dlopen(caminho ? caminho : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
        if (!biblioteca) return CKR_GENERAL_ERROR;
        CK_C_GetFunctionList obter = (CK_C_GetFunctionList)dlsym(biblioteca, "C_GetFunctionList");
        CK_FUNCTION_LIST_PTR f = NULL;
        if (!obter || obter(&f) != CKR_OK || !f) return CKR_GENERAL_ERROR;
        lista = *f;
        lista.C_Login = Login;
        lista.C_GetTokenInfo = InformacoesToken;
        lista.C_InitPIN = DefinirPIN;
        lista.C_GetSlotList = ListarSlots;
        modulo = f;
    }
    *resultado = &lista;
    return CKR_OK;
}
