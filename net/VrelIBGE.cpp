/*
 * Looks up Brazilian states and municipalities in two in-memory lists, filled first from a local
 * cache and then, where data is missing, from a JSON web service. A search makes sure the needed
 * state is loaded, finds a position in the sorted municipality list by binary search, and copies
 * the matches into a separate result list. The lists re-sort themselves when a search needs
 * another order, so an index is good only until the next sort. Loading municipalities or their
 * statistics ends by saving the cache, and a cache read replaces both lists, so it has to come
 * before anything is fetched into them.
 */
#include "net/VrelIBGE.h"

#include <map>
#include <utility>
#include <vector>

#include "foundation/VrelCompress.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "net/Plix_Vrel.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Indicators of the statistics service.
constexpr const char* kIndicatorsUF = "48980|48985";
constexpr int kAreaUF = 48980;
constexpr int kPopulacaoUF = 48985;
constexpr const char* kIndicatorsCidade = "29167|29171";
constexpr int kAreaCidade = 29167;
constexpr int kPopulacaoCidade = 29171;
// Municipalities per statistics request.
constexpr int kStatisticsBatch = 25;
// 26 states plus the Federal District. A state list with fewer entries counts as incomplete and is
// fetched again.
constexpr int kStateCount = 27;

int Sign(int compared) { return compared < 0 ? -1 : (compared > 0 ? 1 : 0); }

// The reply as a JSON array; anything else is the document model's cast error.
std::unique_ptr<TJsonArray> ParseArray(const std::string& text) {
    std::unique_ptr<TJsonBaseObject> document = TJsonBaseObject::Parse(text);
    if (!document) throw EJsonCastException("Cannot cast null into Array");
    auto* array = dynamic_cast<TJsonArray*>(document.get());
    // The document still owns the tree when this throws, so it is freed. Ownership passes to the
    // returned pointer only once the cast has succeeded.
    if (!array) throw EJsonCastException("Cannot cast Object into Array");
    (void)document.release();
    return std::unique_ptr<TJsonArray>(array);
}

// The object items of an array (null items are passed over).
template <typename Visit>
void ForEachObject(TJsonArray* array, Visit&& visit) {
    if (!array) return;
    for (int i = 0; i < array->Count(); ++i)
        if (TJsonObject* object = array->GetItem(i).GetObjectValue()) visit(*object);
}

// The member's object, or null when it is absent or null.
TJsonObject* ObjectMember(TJsonObject* object, std::string_view name) {
    if (!object || object->IsNull(name)) return nullptr;
    return object->GetObject(name);
}

// The value of the last period of an indicator result, as an integer: a
// number truncated, a text parsed ("7067.025" gives 7067); 0 when there is
// no period or the text is not a number (the service marks missing data
// with texts such as "-" or "...").
int LastPeriodValue(TJsonObject* periods) {
    if (!periods || periods->Count() == 0) return 0;
    // The last period is the last member in the order of the reply; the period names are not
    // compared. With {"2010": "5", "2021": "7"} the result is 7.
    const TJsonDataValue& value = periods->ItemAt(periods->Count() - 1);
    if (value.IsNullValue()) return 0;
    if (value.Typ() == jdtString) {
        // One text that is not a number must not abort the whole reply, so the conversion error
        // ends here as 0.
        try {
            return static_cast<int>(ParseFloatLenient(value.GetStringValue()));
        } catch (const EConvertError&) {
            return 0;
        }
    }
    return value.GetIntValue();
}

// Calls visit(indicator, locality, value) for every result of a reply of the
// indicators endpoint.
template <typename Visit>
void ForEachIndicatorResult(const std::string& json, Visit&& visit) {
    // Holds the whole tree for the length of the visits; the objects handed to the lambdas point
    // into it.
    const std::unique_ptr<TJsonArray> indicators = ParseArray(json);
    ForEachObject(indicators.get(), [&](TJsonObject& indicator) {
        const int id = indicator.GetInt("id");
        if (indicator.IsNull("res")) return;
        ForEachObject(indicator.GetArray("res"), [&](TJsonObject& result) {
            // A result without periods is still visited, with value 0.
            visit(id, result.GetInt("localidade"), LastPeriodValue(ObjectMember(&result, "res")));
        });
    });
}

// Zero-fills for the request paths: 5 becomes "05", 35 stays "35".
std::string TwoDigits(int code) { return IntToZeroFilled(code, 2); }

std::vector<std::string> SplitFields(const std::string& line) { return SplitString(line, "|"); }

}  // namespace

// ---- One state, one municipality -------------------------------------------------

void TVrelIBGEUF::Clear() {
    CodUF = 0;
    UF.clear();
    Nome.clear();
    CodRegiao.clear();
    Regiao.clear();
    Area = 0;
    Populacao = 0;
    CidadesCarregadas = false;
}

std::string TVrelIBGEUF::AsString() const {
    // CidadesCarregadas is not part of the record; CarregarCache sets it for each state line it
    // reads.
    return std::to_string(CodUF) + "|" + UF + "|" + Nome + "|" + CodRegiao + "|" + Regiao + "|" +
           FormatFloatWithSeparator(Area, '.') + "|" + std::to_string(Populacao);
}

void TVrelIBGEUF::SetAsString(const std::string& Value) {
    const std::vector<std::string> fields = SplitFields(Value);
    // The count is checked before the fields are indexed. Since nothing is quoted, a "|" inside a
    // name would shift the fields, and the line is refused here.
    if (fields.size() != 7) throw EVrelIBGEException(ToNativeText("Linha de UF inválida: ") + Value);
    // The fields are assigned one by one, so a conversion error further down leaves the object
    // partly filled. CarregarCache drops such an object instead of adding it.
    CodUF = StrToInt(fields[0]);
    UF = fields[1];
    Nome = fields[2];
    CodRegiao = fields[3];
    Regiao = fields[4];
    Area = static_cast<double>(ParseFloatLenient(fields[5]));
    Populacao = StrToInt(fields[6]);
}

void TVrelIBGECidade::Clear() {
    CodMunicipio = 0;
    Municipio.clear();
    CodUF = 0;
    UF.clear();
    Area = 0;
}

void TVrelIBGECidade::Assign(const TVrelIBGECidade& Source) {
    CodMunicipio = Source.CodMunicipio;
    Municipio = Source.Municipio;
    CodUF = Source.CodUF;
    UF = Source.UF;
    Area = Source.Area;
    Populacao = Source.Populacao;
}

std::string TVrelIBGECidade::AsString() const {
    return std::to_string(CodMunicipio) + "|" + Municipio + "|" + std::to_string(CodUF) + "|" + UF + "|" +
           FormatFloatWithSeparator(Area, '.') + "|" + std::to_string(Populacao);
}

void TVrelIBGECidade::SetAsString(const std::string& Value) {
    const std::vector<std::string> fields = SplitFields(Value);
    if (fields.size() != 6) throw EVrelIBGEException(ToNativeText("Linha de Cidade inválida: ") + Value);
    CodMunicipio = StrToInt(fields[0]);
    Municipio = fields[1];
    CodUF = StrToInt(fields[2]);
    UF = fields[3];
    Area = static_cast<double>(ParseFloatLenient(fields[4]));
    Populacao = StrToInt(fields[5]);
}

// ---- The state list ----------------------------------------------------------------

void TVrelIBGEUFs::Clear() {
    TVrelObjectList<TVrelIBGEUF>::Clear();
    fIsSorted = false;
    sortOrder_ = ibgeSortNone;
}

void TVrelIBGEUFs::SortCodUF() {
    // SortOrder() falls back to ibgeSortNone once the list is no longer marked sorted, so this
    // shortcut cannot skip a sort that is due. Repeated searches by code thus cost one sort.
    if (SortOrder() == ibgeSortCode) return;
    Sort([](const TVrelIBGEUF& a, const TVrelIBGEUF& b) { return Sign(a.CodUF - b.CodUF); });
    sortOrder_ = ibgeSortCode;
}

void TVrelIBGEUFs::SortNome() {
    if (SortOrder() == ibgeSortName) return;
    Sort([](const TVrelIBGEUF& a, const TVrelIBGEUF& b) { return Sign(a.Nome.compare(b.Nome)); });
    sortOrder_ = ibgeSortName;
}

int TVrelIBGEUFs::Find(int ACodUF) {
    // The binary search needs code order. Sorting may move items, so an index obtained under
    // another order can name a different state after this call.
    SortCodUF();
    return FindObject(ACodUF, [](int code, const TVrelIBGEUF& item) { return Sign(code - item.CodUF); });
}

int TVrelIBGEUFs::Find(const std::string& AUF) const {
    // Both sides are upper-cased, so "sp" finds "SP". The scan leaves the list order as it is.
    const std::string wanted = UpperCase(AUF);
    for (int i = 0; i < Count(); ++i)
        if (UpperCase(Items(i)->UF) == wanted) return i;
    return -1;
}

int TVrelIBGEUFs::UFToCodUF(const std::string& AUF) const {
    const int index = Find(AUF);
    return index < 0 ? -1 : Items(index)->CodUF;
}

void TVrelIBGEUFs::AddFromJSonStr(const std::string& JSon) {
    // Parsed before Clear, so a reply that is not an array throws while the old list is still
    // intact.
    const std::unique_ptr<TJsonArray> states = ParseArray(JSon);
    Clear();
    ForEachObject(states.get(), [&](TJsonObject& state) {
        auto uf = std::make_unique<TVrelIBGEUF>();
        uf->CodUF = state.GetInt("id");
        uf->UF = state.GetString("sigla");
        uf->Nome = state.GetString("nome");
        // Without a region both region fields keep the empty texts set by the constructor.
        if (TJsonObject* region = ObjectMember(&state, "regiao")) {
            uf->CodRegiao = region->GetString("sigla");
            uf->Regiao = region->GetString("nome");
        }
        Add(std::move(uf));
    });
}

void TVrelIBGEUFs::ParseJSonStat(const std::string& JSon) {
    ForEachIndicatorResult(JSon, [&](int indicator, int locality, int value) {
        // The first search sorts by code. Nothing is added in this loop, so the following ones
        // reuse that order.
        const int index = Find(locality);
        if (index < 0) return;
        TVrelIBGEUF& uf = *Items(index);
        // The id of the indicator decides the field; results of other indicators change nothing.
        if (indicator == kAreaUF)
            uf.Area = value;
        else if (indicator == kPopulacaoUF)
            uf.Populacao = value;
    });
}

// ---- The municipality list -----------------------------------------------------------

void TVrelIBGECidades::Clear() {
    TVrelObjectList<TVrelIBGECidade>::Clear();
    fIsSorted = false;
    sortOrder_ = ibgeSortNone;
}

void TVrelIBGECidades::SortByCodMunicipio() {
    if (SortOrder() == ibgeSortCode) return;
    Sort([](const TVrelIBGECidade& a, const TVrelIBGECidade& b) { return Sign(a.CodMunicipio - b.CodMunicipio); });
    sortOrder_ = ibgeSortCode;
}

void TVrelIBGECidades::SortByMunicipio() {
    if (SortOrder() == ibgeSortName) return;
    // Orders by the search key and not by the displayed name, because Find compares against the
    // same key.
    Sort([](const TVrelIBGECidade& a, const TVrelIBGECidade& b) {
        return Sign(a.MunicipioIdx.compare(b.MunicipioIdx));
    });
    sortOrder_ = ibgeSortName;
}

int TVrelIBGECidades::Find(int ACodMunicio, bool Exact) {
    SortByCodMunicipio();
    // With Exact false the search reports the insertion point instead of -1, which may equal
    // Count() when the code is above all listed ones. Callers have to check the range before using
    // the index.
    return FindObject(
        ACodMunicio, [](int code, const TVrelIBGECidade& item) { return Sign(code - item.CodMunicipio); }, !Exact);
}

int TVrelIBGECidades::Find(const std::string& AMunicipio, bool Exact) {
    // The typed name goes through the same rule that built MunicipioIdx; a different rule on
    // either side would make the comparison fail. Without an owner both sides use the plain name.
    const std::string key = owner_ ? owner_->SearchKey(AMunicipio) : AMunicipio;
    if (Count() == 0 || key.empty()) return -1;
    SortByMunicipio();
    // In key order a prefix sorts before the longer names that begin with it, so the inexact
    // position is where BuscarPorNome starts its prefix scan.
    return FindObject(
        key, [](const std::string& k, const TVrelIBGECidade& item) { return Sign(k.compare(item.MunicipioIdx)); },
        !Exact);
}

void TVrelIBGECidades::Copy(const TVrelIBGECidade& Source) {
    auto city = std::make_unique<TVrelIBGECidade>();
    city->Assign(Source);
    // The list owns the copy, so search results outlive a later replacement of the municipalities
    // they came from.
    Add(std::move(city));
}

void TVrelIBGECidades::AddFromJSonStr(const std::string& JSon) {
    // The list is not cleared, unlike the state list: ReplaceCidades relies on the new items being
    // appended after the ones it kept.
    const std::unique_ptr<TJsonArray> cities = ParseArray(JSon);
    ForEachObject(cities.get(), [&](TJsonObject& item) {
        auto city = std::make_unique<TVrelIBGECidade>();
        city->CodMunicipio = item.GetInt("id");
        city->Municipio = item.GetString("nome");
        // ObjectMember accepts null, so a missing or null level anywhere in the chain ends as a
        // null state instead of an error.
        TJsonObject* state = ObjectMember(ObjectMember(ObjectMember(&item, "microrregiao"), "mesorregiao"), "UF");
        if (state) {
            city->CodUF = state->GetInt("id");
            city->UF = state->GetString("sigla");
        } else {
            // Municipalities created after the last regional division come
            // without it; the state is the code's first two digits.
            city->CodUF = city->CodMunicipio / 100000;
            // For code 4314902 the division by 100000 gives 43, and the abbreviation is derived
            // from that.
            city->UF = UfCodeToAbbrev(city->CodUF);
        }
        city->MunicipioIdx = owner_ ? owner_->SearchKey(city->Municipio) : city->Municipio;
        Add(std::move(city));
    });
}

void TVrelIBGECidades::ParseJSonStat(const std::string& JSon) {
    ForEachIndicatorResult(JSon, [&](int indicator, int locality, int value) {
        // The service names a municipality by its code without the check digit.
        const int index = Find(locality * 10, false);
        // The insertion point can lie behind the last item when the locality is above every listed
        // code.
        if (index < 0 || index >= Count()) return;
        TVrelIBGECidade& city = *Items(index);
        // The search may land on a neighbour, so the code without its last digit has to match.
        // Locality 355030 is searched as 3550300, lands on 3550308, and 3550308 / 10 gives 355030
        // again.
        if (city.CodMunicipio / 10 != locality) return;
        if (indicator == kAreaCidade)
            city.Area = value;
        else if (indicator == kPopulacaoCidade)
            city.Populacao = value;
    });
}

// ---- The component ---------------------------------------------------------------------

TVrelIBGE::TVrelIBGE(TComponent* owner)
    : TVrelHTTP(owner),
      listaUFs_(std::make_unique<TVrelIBGEUFs>(this)),
      listaCidades_(std::make_unique<TVrelIBGECidades>(this)),
      cidades_(std::make_unique<TVrelIBGECidades>(this)) {
    // Set once here, so it is in place before the first request.
    HTTPSend()->Sock()->SSL()->SSLType = LT_TLSv1_2;
}

TVrelIBGE::~TVrelIBGE() = default;

std::string TVrelIBGE::CacheArquivo() {
    // A bare name gets the program's folder and is stored back, so this happens once per name. An
    // empty name stays empty, which CarregarCache and SalvarCache take as having no cache file.
    if (!cacheArquivo_.empty() && ExtractFilePath(cacheArquivo_).empty())
        cacheArquivo_ = ApplicationFolder() + cacheArquivo_;
    return cacheArquivo_;
}

void TVrelIBGE::SetIgnorarCaixaEAcentos(bool Value) {
    if (Value == ignorarCaixaEAcentos_) return;
    ignorarCaixaEAcentos_ = Value;
    // The next method that checks this flag reads the cache again.
    cacheLido_ = false;
    // The keys in memory follow the new rule at once, also when there is no
    // cache to reload them from.
    for (const auto& city : *listaCidades_) city->MunicipioIdx = SearchKey(city->Municipio);
    // The keys changed without an item being added, so the list would still count as sorted by
    // name. A binary search over the old order could miss names.
    listaCidades_->ForgetSortOrder();
}

std::string TVrelIBGE::SearchKey(const std::string& Name) const {
    // With the option on, "São Paulo" becomes "sao paulo"; with it off, the name itself is the
    // key.
    return ignorarCaixaEAcentos_ ? LowerCase(StripAccents(Name)) : Name;
}

std::string TVrelIBGE::ServicePath(const std::string& Path) const { return ServiceURL + Path; }

void TVrelIBGE::GetCompressed(const std::string& AURL) {
    HTTPSend()->Clear();
    HTTPSend()->Headers().Add("Accept-Encoding: deflate, gzip");
    HTTPMethod("GET", AURL);
}

// Works on the document held by HTTPSend, so it must be called before the next request replaces
// that document.
std::string TVrelIBGE::ReadReplyText() {
    TMemoryStream& document = HTTPSend()->Document();
    // The format is read from the data itself and not from a header, so replies to plain HTTPGet
    // calls can pass through here too.
    const TCompressionFormat format = DetectCompression(document);
    const RawByteString bytes =
        format == cfGZip || format == cfZLib ? UnzipStreamBytes(document) : document.Bytes();
    // The content type is lower-cased first so that "UTF-8" matches as well.
    return DecodeBytesToString(bytes, Pos("utf-8", LowerCase(HTTPSend()->MimeType)) > 0);
}

int TVrelIBGE::UFToCodUF(const std::string& AUF) {
    // A cache that holds only some states does not make the others unknown.
    if (listaUFs_->Count() < kStateCount) ObterUFs();
    return listaUFs_->UFToCodUF(AUF);
}

// ---- Loading ---------------------------------------------------------------------------

void TVrelIBGE::ObterUFs() {
    // The cache comes first because it may already hold all the states and save the request.
    if (!cacheLido_) CarregarCache();
    if (listaUFs_->Count() >= kStateCount) return;
    // What is known of the listed states survives the refresh: whether their
    // municipalities are loaded, and their statistics.
    struct TKnown {
        bool Loaded;
        double Area;
        int Populacao;
    };
    std::map<int, TKnown> known;
    // Keyed by code, because AddFromJSonStr replaces the state objects and neither pointers nor
    // indexes survive it.
    for (const auto& uf : *listaUFs_) known[uf->CodUF] = {uf->CidadesCarregadas, uf->Area, uf->Populacao};
    GetCompressed(ServicePath("/api/v1/localidades/estados/"));
    listaUFs_->AddFromJSonStr(ReadReplyText());
    for (const auto& uf : *listaUFs_) {
        const auto it = known.find(uf->CodUF);
        // A newly listed state keeps its defaults: no statistics and municipalities not loaded. If
        // the cache held only state 35, just that one is marked as loaded after the refresh.
        if (it == known.end()) continue;
        uf->CidadesCarregadas = it->second.Loaded;
        uf->Area = it->second.Area;
        uf->Populacao = it->second.Populacao;
    }
}

void TVrelIBGE::ReplaceCidades(int ACodUF, const std::string& JSon) {
    // Statistics already fetched for municipalities that come again are kept.
    std::map<int, std::pair<double, int>> statistics;
    // Runs backwards because Delete(i) shifts the items behind it; going forwards would skip the
    // item that moves into the gap.
    for (int i = listaCidades_->Count() - 1; i >= 0; --i) {
        const TVrelIBGECidade& city = *listaCidades_->Items(i);
        // A negative ACodUF switches the filter off, so every municipality is removed.
        if (ACodUF >= 0 && city.CodUF != ACodUF) continue;
        statistics[city.CodMunicipio] = {city.Area, city.Populacao};
        listaCidades_->Delete(i);
    }
    // What remains belongs to other states, and the reply is appended behind it. With 100 items of
    // which 30 were removed, first is 70 and the loop below touches only new items.
    const int first = listaCidades_->Count();
    listaCidades_->AddFromJSonStr(JSon);
    for (int i = first; i < listaCidades_->Count(); ++i) {
        TVrelIBGECidade& city = *listaCidades_->Items(i);
        const auto it = statistics.find(city.CodMunicipio);
        if (it == statistics.end()) continue;
        city.Area = it->second.first;
        city.Populacao = it->second.second;
    }
}

void TVrelIBGE::ObterCidades() {
    ObterUFs();
    bool allLoaded = true;
    // A single state without its municipalities is enough to fetch the whole country.
    for (const auto& uf : *listaUFs_) allLoaded = allLoaded && uf->CidadesCarregadas;
    if (allLoaded) return;
    HTTPGet(ServicePath("/api/v1/localidades/municipios"));
    // States that were already loaded are replaced too; the statistics of municipalities that come
    // again are carried over.
    ReplaceCidades(-1, ReadReplyText());
    // Set after the reply has been taken in, so a failed request or parse does not mark the states
    // as loaded.
    for (const auto& uf : *listaUFs_) uf->CidadesCarregadas = true;
    SalvarCache();
}

void TVrelIBGE::ObterCidades(int ACodUF) {
    ObterUFs();
    const int index = listaUFs_->Find(ACodUF);
    if (index < 0)
        throw EVrelIBGEException(ToNativeText("Código da UF: ") + std::to_string(ACodUF) + ToNativeText(" inválido"));
    // ReplaceCidades changes only the municipality list, so this pointer still refers to the same
    // state when the flag is set below.
    TVrelIBGEUF* uf = listaUFs_->Items(index);
    // A state already in memory costs neither a request nor a cache write.
    if (uf->CidadesCarregadas) return;
    HTTPGet(ServicePath("/api/v1/localidades/estados/" + TwoDigits(ACodUF) + "/municipios"));
    ReplaceCidades(ACodUF, ReadReplyText());
    uf->CidadesCarregadas = true;
    SalvarCache();
}

void TVrelIBGE::ObterCidades(const std::string& AUF) {
    const int code = UFToCodUF(AUF);
    // UFToCodUF gives -1 for an unknown abbreviation, which is reported here with the text the
    // caller passed.
    if (code <= 0) throw EVrelIBGEException(ToNativeText("UF: ") + AUF + ToNativeText(" inválida"));
    ObterCidades(code);
}

void TVrelIBGE::ObterEstatisticasUF() {
    ObterUFs();
    std::string codes;
    for (const auto& uf : *listaUFs_) codes += TwoDigits(uf->CodUF) + "|";
    GetCompressed(ServicePath("/api/v1/pesquisas/indicadores/" + std::string(kIndicatorsUF) + "/resultados/" + codes));
    // The figures stay in memory; a later SalvarCache writes them for states that have
    // municipalities listed.
    listaUFs_->ParseJSonStat(ReadReplyText());
}

void TVrelIBGE::ObterEstatisticasCidade(int ACodMunicipio) { ObterEstatisticasCidades(std::to_string(ACodMunicipio)); }

void TVrelIBGE::ObterEstatisticasCidades(const std::string& ListaMunicipios) {
    // ParseJSonStat fills only listed municipalities, so the cached ones must be there first.
    // Reading the cache later would also replace the lists and the figures just fetched.
    if (!cacheLido_) CarregarCache();
    GetCompressed(ServicePath("/api/v1/pesquisas/indicadores/" + std::string(kIndicatorsCidade) + "/resultados/" +
                              ListaMunicipios));
    listaCidades_->ParseJSonStat(ReadReplyText());
    SalvarCache();
}

void TVrelIBGE::ObterEstatisticasCidadesUF(int ACodUF) {
    // Loads the state's municipalities so that their codes are known, and throws for a code that
    // is not a listed state.
    ObterCidades(ACodUF);
    {
        // The batches leave the cache alone; it is saved once at the end.
        struct TSuspend {
            bool& flag;
            bool saved;
            explicit TSuspend(bool& f) : flag(f), saved(f) { flag = true; }
            // The destructor also runs when a batch throws, so saving cannot stay switched off. It
            // restores the earlier value, not false, which keeps an outer suspension in force.
            ~TSuspend() { flag = saved; }
        } suspend(suspendCacheSave_);
        // The codes are collected before the first request, so the batches do not depend on
        // positions in the list.
        std::vector<int> codes;
        // State 35 gives 3500000, a lower bound for its seven-digit codes. The inexact search
        // therefore lands on the state's first municipality, and the others follow it in code
        // order.
        const int first = listaCidades_->Find(ACodUF * 100000, false);
        for (int i = first; i >= 0 && i < listaCidades_->Count() && listaCidades_->Items(i)->CodUF == ACodUF; ++i)
            codes.push_back(listaCidades_->Items(i)->CodMunicipio);
        // 52 codes make three requests, of 25, 25 and 2.
        for (std::size_t start = 0; start < codes.size(); start += kStatisticsBatch) {
            std::string list;
            for (std::size_t i = start; i < codes.size() && i < start + kStatisticsBatch; ++i)
                list += std::to_string(codes[i]) + "|";
            ObterEstatisticasCidades(list);
        }
    }
    // Placed after the block on purpose: inside it the suspension is still active and the call
    // would return without writing.
    SalvarCache();
}

void TVrelIBGE::ObterEstatisticasCidadesUF(const std::string& AUF) {
    const int code = UFToCodUF(AUF);
    // An unknown abbreviation is passed over silently here, while ObterCidades with an
    // abbreviation throws.
    if (code > 0) ObterEstatisticasCidadesUF(code);
}

// ---- Searches ------------------------------------------------------------------------

int TVrelIBGE::BuscarPorCodigo(int ACodMun) {
    ClearRespHTTP();
    // Emptied before the checks and requests, so a search that throws does not leave the previous
    // result behind.
    cidades_->Clear();
    if (ACodMun == 0) throw EVrelIBGEException(ToNativeText("Código do Município deve ser informado"));
    // The state is the code's first two digits: 3550308 gives 35. If they do not form the code of
    // a listed state, ObterCidades throws.
    const int codUF = StrToIntDef(LeftStr(std::to_string(ACodMun), 2), 0);
    ObterCidades(codUF);
    const int index = listaCidades_->Find(ACodMun, true);
    if (index >= 0) cidades_->Copy(*listaCidades_->Items(index));
    // The event also fires when nothing was found; the count returned is then 0.
    if (OnBuscaEfetuada) OnBuscaEfetuada(this);
    return cidades_->Count();
}

int TVrelIBGE::BuscarPorcUF(int AcUF) {
    ClearRespHTTP();
    cidades_->Clear();
    ObterCidades(AcUF);
    // The same walk by code range as for the batched statistics. A start of -1 or Count() ends the
    // loop at once.
    const int first = listaCidades_->Find(AcUF * 100000, false);
    for (int i = first; i >= 0 && i < listaCidades_->Count() && listaCidades_->Items(i)->CodUF == AcUF; ++i)
        cidades_->Copy(*listaCidades_->Items(i));
    if (OnBuscaEfetuada) OnBuscaEfetuada(this);
    return cidades_->Count();
}

// An unknown abbreviation arrives as code -1, which ObterCidades refuses with an exception.
int TVrelIBGE::BuscarPorUF(const std::string& AUF) { return BuscarPorcUF(UFToCodUF(Trim(AUF))); }

int TVrelIBGE::BuscarPorNome(const std::string& ACidade, const std::string& AUF, bool Exata) {
    ClearRespHTTP();
    cidades_->Clear();
    if (Trim(ACidade).empty()) throw EVrelIBGEException(ToNativeText("Nome do Município deve ser informado"));
    // A negative code stands for all states, both in the filter below and in what gets loaded.
    int codUF = -1;
    if (!Trim(AUF).empty()) {
        codUF = UFToCodUF(Trim(AUF));
        if (codUF < 0) throw EVrelIBGEException(ToNativeText("UF ") + AUF + ToNativeText(" não encontrada"));
        ObterCidades(codUF);
    } else {
        ObterCidades();
    }
    const std::string key = SearchKey(ACidade);
    const int first = listaCidades_->Find(ACidade, Exata);
    // The list can hold municipalities of states loaded earlier, so loading one state does not by
    // itself limit the matches to it.
    const auto inState = [codUF](const TVrelIBGECidade& city) { return codUF < 0 || city.CodUF == codUF; };
    for (int i = first; i >= 0 && i < listaCidades_->Count(); ++i) {
        const TVrelIBGECidade& city = *listaCidades_->Items(i);
        if (Exata) {
            // Municipalities of different states can share a name, and equal keys lie next to each
            // other. The loop passes over those of other states and gives up at the first
            // different key.
            if (city.MunicipioIdx != key) break;
            if (inState(city)) {
                cidades_->Copy(city);
                break;
            }
        } else {
            // Names with a common prefix are contiguous in key order, so the first one without it
            // ends the scan. For "Campo", "Campo Grande" is copied and "Canela" stops the loop.
            if (!StartsStr(key, city.MunicipioIdx)) break;
            if (inState(city)) cidades_->Copy(city);
        }
    }
    if (OnBuscaEfetuada) OnBuscaEfetuada(this);
    return cidades_->Count();
}

// ---- Cache ---------------------------------------------------------------------------

void TVrelIBGE::CarregarCache() {
    // Set before anything else, so a missing, expired or unreadable cache is not tried again on
    // every call.
    cacheLido_ = true;
    const std::string fileName = CacheArquivo();
    if (fileName.empty() && !OnLerCache) return;
    TStringList lines;
    bool tratado = false;
    if (OnLerCache) OnLerCache(lines, tratado);
    if (!tratado && !fileName.empty() && FileExists(fileName)) {
        // With a validity of 30, a file 30 days old is still used and one of 31 days is deleted.
        // The return comes before the lists are cleared, so data in memory stays.
        if (CacheDiasValidade > 0 && DaysBetween(Now(), FileAge(fileName)) > CacheDiasValidade) {
            DeleteFile(fileName);
            return;
        }
        lines.LoadFromFile(fileName);
    }
    // With no lines there is nothing better to offer, so the lists in memory are kept.
    if (lines.Count() == 0) return;
    listaUFs_->Clear();
    listaCidades_->Clear();
    for (const std::string& line : lines) {
        try {
            // Pos counts from 1: "35|SP|..." gives 3 and marks a state, while "3550308|..." gives
            // 8 and marks a municipality.
            if (Pos("|", line) == 3) {
                auto uf = std::make_unique<TVrelIBGEUF>();
                uf->SetAsString(line);
                // SalvarCidades writes a state only along with municipalities, so its presence
                // means they are in the cache too.
                uf->CidadesCarregadas = true;
                listaUFs_->Add(std::move(uf));
            } else {
                auto city = std::make_unique<TVrelIBGECidade>();
                city->SetAsString(line);
                // The key is not stored in the record, so it is built under the current setting
                // for case and accents.
                city->MunicipioIdx = SearchKey(city->Municipio);
                listaCidades_->Add(std::move(city));
            }
        } catch (const Exception&) {
            // A line that does not parse is left out.
        }
    }
}

void TVrelIBGE::SalvarCache() {
    if (suspendCacheSave_) return;
    const std::string fileName = CacheArquivo();
    if (fileName.empty() && !OnGravarCache) return;
    // Empty lists are refused rather than written, so they do not overwrite a filled cache.
    if (listaUFs_->Count() == 0) throw EVrelIBGEException(ToNativeText("Tabelas de UF não está na memória"));
    if (listaCidades_->Count() == 0)
        throw EVrelIBGEException(ToNativeText("Tabelas de Cidades não está na memória"));
    TStringList lines;
    SalvarCidades(lines);
    bool tratado = false;
    // The handler gets the complete lines first; the file is written unless it reports them as
    // handled.
    if (OnGravarCache) OnGravarCache(lines, tratado);
    if (!tratado && !fileName.empty()) lines.SaveToFile(fileName);
}

void TVrelIBGE::SalvarCidades(TStringList& Lines) {
    Lines.Clear();
    // Code order keeps the municipalities of a state together, since its two digits lead the code.
    // This is what lets one state record precede each group.
    listaCidades_->SortByCodMunicipio();
    int lastState = -1;
    for (const auto& city : *listaCidades_) {
        if (city->CodUF != lastState) {
            lastState = city->CodUF;
            // May re-sort the state list but leaves the municipality list being iterated alone.
            const int index = listaUFs_->Find(lastState);
            // When the state is not listed, its municipalities are written without a state record.
            if (index >= 0) Lines.Add(listaUFs_->Items(index)->AsString());
        }
        Lines.Add(city->AsString());
    }
}

void TVrelIBGE::SalvarCidades(TStream& Stream) {
    TStringList lines;
    SalvarCidades(lines);
    lines.SaveToStream(Stream);
}

void TVrelIBGE::SalvarCidades(const std::string& FileName, bool Overwrite) {
    if (FileName.empty()) throw EVrelIBGEException(ToNativeText("Nome do Arquivo não informado"));
    // Checked before the lines are built, so a refused call leaves the existing file untouched.
    if (FileExists(FileName) && !Overwrite)
        throw EVrelIBGEException(ToNativeText("Arquivo ") + FileName + ToNativeText(" já existente"));
    TStringList lines;
    SalvarCidades(lines);
    lines.SaveToFile(FileName);
}

}  // namespace vrel
