// Opening PKCS#12 (PFX) files with bounded key derivations. Every key
// derivation of such a file (its MAC and each password-based encryption of
// keys and certificates) runs as many hash rounds as the file asks for, and
// a file of a few bytes can ask for billions. Real issuers ask for a few
// thousand, some for a few hundred thousand.
//
// OpenSSL decodes the file, and the derivations are taken from what it
// decoded: the MAC's, each encrypted safe's and each shrouded key bag's
// (PBES1 and PKCS#12 parameters, PBES2 with PBKDF2, or scrypt, whose count is
// N·r·p), each with its count and its cost (Quibpkcs12custo: the rounds
// weighed by what a round of that algorithm costs). The cost alone bounds a
// file: a count is never refused by itself, whatever its size, when the
// work it weighs is within kMaxCustoPKCS12. A derivation inside
// encrypted content is read after that content is decrypted and before any
// further key is derived. The bags are then walked here, in place of
// PKCS12_parse, with OpenSSL's functions for each step, so that each key is
// derived once and a failure is told by its cause. Every road that reads a
// PFX goes through AbrirPKCS12, whichever way it reaches OpenSSL: the caller
// hands over how to find the library's functions (the run-time binding's
// lookup, or the library the program links).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Quibpkcs12custo.h"
#include "net/Quibssllib.h"

namespace vrel {

// The most memory a scrypt derivation may take (its ROMix table and the
// blocks around it), OpenSSL's own limit for a password-based decryption: a
// file past it cannot be opened, and is refused before anything is derived.
inline constexpr std::int64_t kMaxMemoriaScryptPKCS12 = std::int64_t{32} << 20;

// The address of a libcrypto function by name in the library whose objects
// the caller works with; null when the library or the function is missing.
using TFuncaoOpenSSL = void* (*)(const char* nome);

// The counts a PKCS#12 file names where they can be read without the
// password (the MAC, the encrypted safes, the shrouded key bags outside
// encrypted safes).
struct TIteracoesPKCS12 {
    bool decodificado = false;  // OpenSSL decoded the bytes as PKCS#12
    bool lidas = false;         // every count was read
    std::int64_t maior = 0;     // the highest count (INT64_MAX for one beyond 63 bits)
    std::int64_t total = 0;     // the sum of all counts (saturated)
    std::int64_t custo = 0;     // the sum of their costs, in hundredths of the unit (saturated)
    std::string falta;          // what could not be read, when not `lidas`
};
TIteracoesPKCS12 IteracoesPKCS12(TFuncaoOpenSSL funcao, std::string_view der);

// The work of reading PKCS#12 files: the reads, the password forms tried,
// the key derivations run (the MAC's, each encrypted safe's, each shrouded
// key's), the counts those derivations asked for (for scrypt, N·r·p) and
// their cost (hundredths of the unit), summed. The derivations of each
// password form tried never cost more than kMaxCustoPKCS12, each form
// bounded by itself: a load runs at most the file's own work once per form
// it tries.
struct TTrabalhoPKCS12 {
    std::int64_t leituras = 0;
    std::int64_t formas = 0;
    std::int64_t derivacoes = 0;
    std::int64_t rodadas = 0;
    std::int64_t custo = 0;
};
// The work of every AbrirPKCS12 of the process so far (a diagnostic: the
// tests and the benchmark read how much a road did).
TTrabalhoPKCS12 TrabalhoPKCS12DoProcesso();

enum class TResultadoPKCS12 : std::uint8_t {
    Aberto,       // key, certificate and chain handed over
    NaoEPKCS12,   // OpenSSL does not decode the bytes as PKCS#12 (its error is in its queue)
    Recusado,     // a cost over the bound or over the caller's allowance, or a count that cannot be read: `mensagem`
    SenhaErrada,  // no password, in any of its forms, opens it (OpenSSL's error is in its queue)
    Falhou,       // the MAC takes the password, but the content does not decrypt with it (OpenSSL's error is in its queue)
    Danificado,   // the password is not the cause: the content opens with it but the MAC refuses it, or a part
                  // in the clear or decrypted does not decode: `mensagem`
};

struct TAberturaPKCS12 {
    TResultadoPKCS12 resultado = TResultadoPKCS12::NaoEPKCS12;
    std::string mensagem;  // why, when Recusado or Danificado
    int senha = -1;        // which of the passwords opened it
    TTrabalhoPKCS12 trabalho;  // what this read did
    // Recusado because the next derivation would cost more than the caller
    // still allowed (`orcamento`), not because of the file's own work.
    bool semOrcamento = false;
};

// What PKCS12_parse gives, with bounded key derivations, each run once, for
// a file without a MAC too and with the password forms OpenSSL's own tool
// tries. Each password is tried in turn, first as UTF-8 and then, when it
// has non-ASCII characters, in the form older libraries wrote (each byte
// taken as a character); an empty password is tried as none and as empty.
// The MAC tells the right form (one derivation per form tried); a file
// without a MAC is opened by whichever form decrypts its content. Then each
// encrypted safe is decrypted once and the first key bag once, and what was
// decrypted is what is handed over: the key of the first key bag, the
// certificate that matches it and the others as the chain. When the MAC
// refuses every form, the content is tried with each (each form within the
// bounds by itself) to tell a damaged file from a wrong password. On Aberto the
// key, certificate and chain (each may be left null, as PKCS12_parse does;
// `cadeia` may be null when not wanted) belong to the caller, who frees them
// with the same library; otherwise they are left null.
// With `orcamento`, the cost (hundredths of the unit) the caller still
// allows: no derivation runs when the work one form needs, or the next
// derivation, costs more than what is left (Recusado, `semOrcamento`), and
// what each derivation costs is taken from it. A caller reading several
// files shares one allowance among them.
TAberturaPKCS12 AbrirPKCS12(TFuncaoOpenSSL funcao, std::string_view der, const std::string& nome,
                            const std::vector<std::string>& senhas, EvpPkey** chave, X509Cert** certificado,
                            OsslStack** cadeia, std::int64_t* orcamento = nullptr);

// The certificates of a chain AbrirPKCS12 handed over, taken out of it; the
// list itself is freed. They belong to the caller, who frees them with the
// same library.
std::vector<X509Cert*> TomarCadeiaPKCS12(TFuncaoOpenSSL funcao, OsslStack* cadeia);

// The form older libraries gave a password: each byte of its UTF-8 text
// taken as a character (Latin-1) and written again as UTF-8. The password
// itself when it is ASCII or not UTF-8 (OpenSSL already reads such bytes
// one per character).
std::string SenhaPKCS12Legada(const std::string& senha);

}  // namespace vrel
