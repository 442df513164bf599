// Municipality lookup: Brazilian states (UF) and municipalities by IBGE code,
// by state and by name, with area and population, fetched from IBGE's
// localities and indicators service (JSON over HTTPS) and kept in memory and
// in a local cache file, so that most look-ups need no network.
//
// Cache file (default "VrelIBGE.txt" in the program's folder): UTF-8 text,
// one record per line ended by CR LF, fields separated by "|", no quoting,
// no header. A state record (its first "|" is the line's third character):
//   CodUF|UF|Nome|CodRegiao|Regiao|Area|Populacao
// A municipality record:
//   CodMunicipio|Municipio|CodUF|UF|Area|Populacao
// Municipalities are listed in ascending code, each state's record before
// its first municipality; states without loaded municipalities are left out.
// Area is written in the general number format with "." as decimal
// separator and read back accepting "." or ",".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/VrelBase.h"
#include "net/VrelSocket.h"
#include "platform/Exception.h"
#include "platform/StringList.h"

namespace vrel {

class TStream;
class TVrelIBGE;

// Raised by the municipality lookup for its own checks.
VREL_DECLARE_EXCEPTION(EVrelIBGEException, Exception);

// One state.
class TVrelIBGEUF {
public:
    TVrelIBGEUF() { Clear(); }

    int CodUF = 0;              // 2 digits
    std::string UF;             // abbreviation
    std::string Nome;
    std::string CodRegiao;      // the region's abbreviation
    std::string Regiao;         // the region's name
    double Area = 0;            // km²
    int Populacao = 0;
    bool CidadesCarregadas = false;  // the state's municipalities are in memory

    // Every field reset (numbers 0, texts empty, flag False).
    void Clear();
    // The cache record.
    std::string AsString() const;
    // Reads a cache record: "Linha de UF inválida: %s" for a wrong field
    // count, EConvertError for a field that is not a number.
    void SetAsString(const std::string& Value);
};

// One municipality.
class TVrelIBGECidade {
public:
    TVrelIBGECidade() { Clear(); }

    int CodMunicipio = 0;       // 7 digits
    std::string Municipio;
    int CodUF = 0;
    std::string UF;
    double Area = 0;
    int Populacao = 0;
    std::string MunicipioIdx;   // search key of the name

    // Every field but Populacao and the search key reset.
    void Clear();
    // Copies every field but the search key.
    void Assign(const TVrelIBGECidade& Source);
    std::string AsString() const;
    // "Linha de Cidade inválida: %s" for a wrong field count, EConvertError
    // for a field that is not a number.
    void SetAsString(const std::string& Value);
};

// Order a list is known to be in.
enum TVrelIBGESortOrder : std::uint8_t { ibgeSortNone, ibgeSortCode, ibgeSortName };

class TVrelIBGEUFs : public TVrelObjectList<TVrelIBGEUF> {
public:
    explicit TVrelIBGEUFs(TVrelIBGE* Owner) : owner_(Owner) {}

    TVrelIBGE* Owner() const { return owner_; }
    // None once an item was added since the last sort.
    TVrelIBGESortOrder SortOrder() const { return IsSorted() ? sortOrder_ : ibgeSortNone; }
    void Clear();

    // Exact search by code (the list is sorted by code first); -1 when absent.
    int Find(int ACodUF);
    // Linear search by abbreviation (compared in upper case); -1 when absent.
    int Find(const std::string& AUF) const;
    // The state's code, -1 when unknown.
    int UFToCodUF(const std::string& AUF) const;
    void SortCodUF();
    void SortNome();
    // Replaces the list with the states of a reply of the states endpoint.
    void AddFromJSonStr(const std::string& JSon);
    // Area (indicator 48980) and population (48985) of the listed states
    // from a reply of the indicators endpoint; unknown localities skipped.
    void ParseJSonStat(const std::string& JSon);

private:
    TVrelIBGE* owner_;
    TVrelIBGESortOrder sortOrder_ = ibgeSortNone;
};

class TVrelIBGECidades : public TVrelObjectList<TVrelIBGECidade> {
public:
    explicit TVrelIBGECidades(TVrelIBGE* Owner) : owner_(Owner) {}

    TVrelIBGE* Owner() const { return owner_; }
    TVrelIBGESortOrder SortOrder() const { return IsSorted() ? sortOrder_ : ibgeSortNone; }
    void Clear();
    // For when the search keys were rebuilt: the next search sorts again.
    void ForgetSortOrder() {
        fIsSorted = false;
        sortOrder_ = ibgeSortNone;
    }

    // By code (sorted by code first). Exact: the index or -1; otherwise the
    // index where the code is or would be inserted.
    int Find(int ACodMunicio, bool Exact);
    // By search key (the key of AMunicipio; sorted by key first), the same
    // way; -1 for an empty list or key.
    int Find(const std::string& AMunicipio, bool Exact);
    // Appends a copy of the municipality (without its search key).
    void Copy(const TVrelIBGECidade& Source);
    void SortByCodMunicipio();
    void SortByMunicipio();
    // Appends the municipalities of a reply of a municipality endpoint, each
    // with its search key.
    void AddFromJSonStr(const std::string& JSon);
    // Area (indicator 29167) and population (29171) of listed municipalities
    // from a reply of the indicators endpoint; unknown localities skipped.
    void ParseJSonStat(const std::string& JSon);

private:
    TVrelIBGE* owner_;
    TVrelIBGESortOrder sortOrder_ = ibgeSortNone;
};

// Supplies (reading) or takes (writing) the cache lines in place of the
// file; Tratado (preset False) set True means the file is not used.
using TVrelIBGELerGravarCache = std::function<void(TStringList& ConteudoCache, bool& Tratado)>;
using TVrelIBGENotify = std::function<void(TVrelIBGE* Sender)>;

class TVrelIBGE : public TVrelHTTP {
public:
    explicit TVrelIBGE(TComponent* owner = nullptr);
    ~TVrelIBGE() override;

    // ---- Published settings --------------------------------------------------
    // Cache file; a bare name is taken from the program's folder.
    std::string CacheArquivo();
    void SetCacheArquivo(const std::string& Value) { cacheArquivo_ = Value; }
    // Maximum age of the cache file in whole days; 0 or less for no limit.
    int CacheDiasValidade = 0;
    // Name searches ignore case and accents. Changing it makes the next use
    // reload the cache and rebuild the search keys.
    bool IgnorarCaixaEAcentos() const { return ignorarCaixaEAcentos_; }
    void SetIgnorarCaixaEAcentos(bool Value);
    // Scheme and host of the service (no trailing "/").
    std::string ServiceURL = "https://servicodados.ibge.gov.br";
    TVrelIBGENotify OnBuscaEfetuada;
    TVrelIBGELerGravarCache OnLerCache;
    TVrelIBGELerGravarCache OnGravarCache;

    // ---- Lists -----------------------------------------------------------------
    TVrelIBGEUFs& ListaUFs() { return *listaUFs_; }
    TVrelIBGECidades& ListaCidades() { return *listaCidades_; }
    // The result of the last search (copies).
    TVrelIBGECidades& Cidades() { return *cidades_; }

    // ---- Searches ----------------------------------------------------------------
    int BuscarPorCodigo(int ACodMun);
    int BuscarPorcUF(int AcUF);
    int BuscarPorUF(const std::string& AUF);
    int BuscarPorNome(const std::string& ACidade, const std::string& AUF = "", bool Exata = false);

    // ---- Loading -----------------------------------------------------------------
    // Makes sure ListaUFs holds the 27 states.
    void ObterUFs();
    // Makes sure all municipalities (or one state's) are loaded.
    void ObterCidades();
    void ObterCidades(int ACodUF);
    void ObterCidades(const std::string& AUF);
    void ObterEstatisticasUF();
    void ObterEstatisticasCidade(int ACodMunicipio);
    // Codes joined by "|".
    void ObterEstatisticasCidades(const std::string& ListaMunicipios);
    void ObterEstatisticasCidadesUF(int ACodUF);
    void ObterEstatisticasCidadesUF(const std::string& AUF);
    int UFToCodUF(const std::string& AUF);

    // ---- Cache -------------------------------------------------------------------
    void CarregarCache();
    void SalvarCache();
    void SalvarCidades(TStringList& Lines);
    void SalvarCidades(TStream& Stream);
    void SalvarCidades(const std::string& FileName, bool Overwrite);

    // The search key of a name under IgnorarCaixaEAcentos.
    std::string SearchKey(const std::string& Name) const;

protected:
    // HTTPSend cleared, "Accept-Encoding: deflate, gzip" asked, then a GET.
    void GetCompressed(const std::string& AURL);
    // The reply body, decompressed when it is gzip or zlib data, as text
    // (UTF-8 when the content type says so, else ANSI).
    std::string ReadReplyText();

private:
    std::string ServicePath(const std::string& Path) const;
    // Puts the municipalities of a reply in place of those of the state
    // (ACodUF) or of all states (-1), keeping statistics already known.
    void ReplaceCidades(int ACodUF, const std::string& JSon);

    std::unique_ptr<TVrelIBGEUFs> listaUFs_;
    std::unique_ptr<TVrelIBGECidades> listaCidades_;
    std::unique_ptr<TVrelIBGECidades> cidades_;
    std::string cacheArquivo_ = "VrelIBGE.txt";
    bool ignorarCaixaEAcentos_ = false;
    bool cacheLido_ = false;
    // Statistics fetched in batches save the cache once, at the end.
    bool suspendCacheSave_ = false;
};

}  // namespace vrel
