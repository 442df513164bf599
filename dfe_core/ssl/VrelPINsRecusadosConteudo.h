// What the record of refused PINs holds (VrelPINsRecusados.h), its text as
// the file keeps it, and the rules that say whether a refusal still holds.
// Everything here works on bytes in memory; the files, their locks and the
// process's copy are VrelPINsRecusados.cpp's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

// One token's refusals, under the record's key: its keyed identity, its
// keyed PIN state after the last refusal, and the digests of its refused
// PINs (the oldest first).
struct TRecusasToken {
    std::string id;
    std::string estado;
    std::vector<std::string> pins;
};

// A refusal of the earlier version's record ("vrel-pins-recusados 1"). As
// read from that record (`chaveada` false): the SHA-256 of the token's
// identity and the PBKDF2 of the PIN salted with the record's salt and the
// identity. Once written by this version (`chaveada`): both under the
// record's key, so that the record alone tells nothing of them. A candidate
// PIN is checked against it before it is presented.
struct TRecusaAnterior {
    std::string sal;
    std::string token;
    std::string resumo;
    bool chaveada = false;
};

// The PIN that last logged in to a token (keyed identity, PIN digest),
// kept until the token refuses a PIN.
struct TPINBom {
    std::string id;
    std::string pin;
};

struct TConteudoPINs {
    std::vector<TRecusasToken> tokens;
    std::vector<TRecusaAnterior> anteriores;
    std::vector<TPINBom> bons;
    // Keyed identities of tokens whose PIN flags cannot be trusted (they did
    // not move toward the lock at a refused try of this program).
    std::vector<std::string> desconfiados;
    // Keyed identities of tokens whose flags were seen to tell tries this
    // program did not make (they live on the token, not in a module load).
    std::vector<std::string> fieis;
    // Digests of PINs the user typed into the settings, not yet presented.
    std::vector<std::string> digitados;
    // The record was written anew over one that could not be used (deleted,
    // its key deleted, damaged): what it held of any token is lost, so a
    // token not seen since (`vistos`: a login, a refusal or a lock of this
    // program) is judged as one the record knows nothing of.
    bool refeito = false;
    std::vector<std::string> vistos;
};

// The largest record either version writes; a larger file cannot be one.
inline constexpr std::size_t kMaxBytesRegistroPINs = 80 * 1024 + 128 * (2 * 2048 + 160);
inline constexpr std::size_t kTamanhoChavePINs = 32;

// A new random key of the record.
std::string ChaveNovaPINs();
// The key file's bytes read as a key (64 hexadecimal digits and a line feed);
// false when they are not one.
bool LerChavePINs(std::string_view bytes, std::string& chave);
std::string TextoChavePINs(const std::string& chave);
// What the record writes to say which key it is under.
std::string VerificacaoChavePINs(const std::string& chave);

// The record as this version writes it, and the key check read from it;
// false when the text is not a whole record of this version.
bool InterpretarRegistroPINs(std::string_view texto, TConteudoPINs& conteudo, std::string& verificacao);
// The earlier version's record; false when the text is not a whole one.
bool InterpretarRegistroPINsAnterior(std::string_view texto, TConteudoPINs& conteudo);
// Whether the text is headed as the earlier version's record.
bool RegistroPINsAnterior(std::string_view texto);
// The record's text under the key; refusals of the earlier version are
// written under it.
std::string EscreverRegistroPINs(const TConteudoPINs& conteudo, const std::string& chave);

// Whether the token refused the PIN. No state the token shows makes a
// refusal stop holding: a count that went down may be a module's new load.
bool ConsultarPIN(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                  const std::string& pin);
// The token refused the PIN, its flags after the refusal being these; false
// when nothing changed.
bool AcrescentarRecusa(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                       const std::string& pin, const std::optional<unsigned long>& flags);
// The token's flags read now: a level nearer the lock than the state after
// its last refusal tells tries this program did not make, so its flags
// live on the token (it is kept as such). False when nothing changed.
bool ObservarFlags(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, unsigned long flags);
// Every refusal of the token, the earlier version's included; false when it
// had none.
bool EsquecerRecusasDoToken(TConteudoPINs& conteudo, const std::string& chave, const std::string& token);
// The PIN's refusals on every token, and every refusal of the earlier
// version (which cannot tell its PINs without their token); false when
// nothing changed.
bool EsquecerRecusasDoPIN(TConteudoPINs& conteudo, const std::string& chave, const std::string& pin);
// The earlier version's refusal of this PIN by this token, if it has one.
std::optional<std::size_t> RecusaAnteriorDoPIN(const TConteudoPINs& conteudo, const std::string& chave,
                                               const std::string& token, const std::string& pin);
// Removes the earlier version's refusal of this PIN by this token (found
// again in this content); false when it has none.
bool TirarRecusaAnterior(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                         const std::string& pin);

// A PIN refused by the token now: AcrescentarRecusa, and the token loses
// the PIN it last logged in with, the PIN is no longer one the user typed,
// and a token whose flags did not move toward the lock with the try
// (`antes` to `depois`; either unknown counts as not moved) is marked as a
// token whose flags cannot be trusted. False when nothing changed.
bool MarcarRecusa(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, const std::string& pin,
                  const std::optional<unsigned long>& antes, const std::optional<unsigned long>& depois);
// What vouches for a PIN that the token refused: the PIN the token last
// logged in with, and the PIN as one the user typed. False when it had none.
bool TirarAbonos(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, const std::string& pin);
// The PIN logged in to the token: its refusals are forgotten, its flags are
// trusted again (its count of failures is zero), the PIN is kept as the one
// it last logged in with (when `guardar`; else the one kept is dropped) and
// is no longer one the user typed. False when nothing changed.
bool MarcarLogin(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, const std::string& pin,
                 bool guardar);
// The user typed the PIN into the settings: its refusals are forgotten as
// EsquecerRecusasDoPIN says, and it is vouched for until a token refuses it
// or it logs in. False when nothing changed.
bool MarcarDigitado(TConteudoPINs& conteudo, const std::string& chave, const std::string& pin);
// Whether the PIN is the one the token last logged in with (not asked for
// an empty token name), or one the user typed and no token refused since.
bool PINAbonado(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                const std::string& pin);
// The token's flags after its last refusal as recorded; nothing when none
// is recorded or they were not known.
std::optional<unsigned long> EstadoRegistrado(const TConteudoPINs& conteudo, const std::string& chave,
                                              const std::string& token);
// The token's refusal of this PIN; false when it had none.
bool EsquecerRecusaDoPINNoToken(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                                const std::string& pin);
// Whether the token's flags cannot be trusted.
bool TokenDesconfiado(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token);
// Whether the token's flags were seen telling tries this program did not
// make (they live on the token).
bool TokenFiel(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token);
// Whether the record lost what it knew of the token: it was written anew
// over one that could not be used, and the token was not seen since.
bool TokenPerdido(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token);
// Whether the PIN is one the user typed and no token refused since.
bool PINDigitadoAbonado(const TConteudoPINs& conteudo, const std::string& chave, const std::string& pin);
// This program saw the token blocked (its flags, or CKR_PIN_LOCKED), its
// flags being `flags`: the state after its last refusal becomes these flags
// with CKF_USER_PIN_LOCKED (its refused PINs kept), and the PIN it last
// logged in with is dropped (a lock tells of wrong tries since). False when
// nothing changed.
bool MarcarBloqueio(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                    const std::optional<unsigned long>& flags);
// The PIN the token last logged in with is dropped; false when it had none.
bool TirarPINBom(TConteudoPINs& conteudo, const std::string& chave, const std::string& token);

// How near its lock the token's flags say it is: 0 none, 1 count low, 2
// final try, 3 blocked.
int NivelFlags(unsigned long flags);

}  // namespace vrel
