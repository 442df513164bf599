// Throughput of the fiscal checks: access-key validation and check digit,
// CNPJ and CPF validation through the one-call wrappers and through a reused
// validator component.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/VrelValidador.h"
#include "foundation/vogAuxiliar.h"

// Heap allocations of this program, so that the access-key benchmarks can
// report how many allocations one check makes (it should make none).
namespace {
std::atomic<std::int64_t> gAllocations{0};
}  // namespace

// The replaced operators pair malloc with free; GCC, seeing a pointer from
// operator new reach free once these are inlined, would warn about a
// mismatch that the replacement itself rules out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Allocations per iteration, as a counter of the benchmark.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(gAllocations.load()) {}
    ~AllocationCounter() {
        const auto n = static_cast<double>(gAllocations.load() - start_);
        state_.counters["allocs_per_item"] =
            state_.iterations() ? n / static_cast<double>(state_.iterations()) : 0.0;
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    benchmark::State& state_;
    std::int64_t start_;
};

// The throughput asked of the access-key checks: ten million keys per second
// on one core. Reported beside items_per_second as the share of that target
// (1.0 or more means the target is met).
constexpr double kAccessKeyTarget = 10e6;

void ReportTargetShare(benchmark::State& state) {
    state.counters["share_of_10M_target"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kAccessKeyTarget, benchmark::Counter::kIsRate);
}

// A few keys of different issuers, one of them with a wrong check digit, so
// that the branch predictor does not see one key only.
const std::vector<std::string>& Keys() {
    static const std::vector<std::string> keys = {
        "35230112345678000195550010000001231102030406",
        "35180834128745000152550010000476491552806942",
        "26180875335849000115550010000016871192213331",
        "43180906929383000163550010000000261000010301",
        "29181033657677000156650010001654399001654399",  // wrong check digit
        "53181011028793000173550010000066701204276800",
        "35150300822602000124550010009923461099234656",
        "35180834128745000152550010000476781421693968",
    };
    return keys;
}

void BM_IsValidAccessKey(benchmark::State& state) {
    const auto& keys = Keys();
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel::IsValidAccessKey(keys[i]));
        i = (i + 1) % keys.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ReportTargetShare(state);
}
BENCHMARK(BM_IsValidAccessKey);

void BM_IsValidAccessKeyFormatted(benchmark::State& state) {
    const std::string key = "3523 0112 3456 7800 0195 5500 1000 0001 2311 0203 0406";
    AllocationCounter allocations(state);
    for (auto _ : state) benchmark::DoNotOptimize(vrel::IsValidAccessKey(key));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ReportTargetShare(state);
}
BENCHMARK(BM_IsValidAccessKeyFormatted);

void BM_CalcAccessKeyCheckDigit(benchmark::State& state) {
    const std::string body = "3523011234567800019555001000000123110203040";
    int digit = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel::CalcAccessKeyCheckDigit(body, digit));
        benchmark::DoNotOptimize(digit);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ReportTargetShare(state);
}
BENCHMARK(BM_CalcAccessKeyCheckDigit);

// The same check digit through the general weighted-sum calculator of the
// validator component (a temporary component per call), for comparison with
// the dedicated routine above.
void BM_Modulo11CheckDigitCalculator(benchmark::State& state) {
    const std::string body = "3523011234567800019555001000000123110203040";
    AllocationCounter allocations(state);
    for (auto _ : state) benchmark::DoNotOptimize(vrel::Modulo11CheckDigit(body, 2, 9));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ReportTargetShare(state);
}
BENCHMARK(BM_Modulo11CheckDigitCalculator);

void BM_CnpjValidationError(benchmark::State& state) {
    const std::vector<std::string> numbers = {"12.345.678/0001-95", "34128745000152", "75335849000115",
                                              "12345678000196"};
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel::CnpjValidationError(numbers[i]));
        i = (i + 1) % numbers.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CnpjValidationError);

void BM_CpfValidationError(benchmark::State& state) {
    const std::vector<std::string> numbers = {"123.456.789-09", "02345678992", "12345678900", "11111111111"};
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel::CpfValidationError(numbers[i]));
        i = (i + 1) % numbers.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CpfValidationError);

// One validator component reused for many numbers (the cost without the
// construction of a temporary component per call).
void BM_ValidadorReusedCnpj(benchmark::State& state) {
    const std::vector<std::string> numbers = {"12.345.678/0001-95", "34128745000152", "75335849000115",
                                              "12345678000196"};
    vrel::TVrelValidador validador;
    validador.SetTipoDocto(vrel::docCNPJ);
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        validador.SetDocumento(numbers[i]);
        benchmark::DoNotOptimize(validador.Validar());
        i = (i + 1) % numbers.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ValidadorReusedCnpj);

}  // namespace

BENCHMARK_MAIN();
