// JSON parse and write throughput on a generated document of about 1 MB
// (records shaped like the localities service replies, with numbers, escapes
// and accented text), side by side with Python's json module on the same
// file in the same run. Every benchmark reports "MB" per second: decimal
// megabytes of JSON text per second of CPU time (the library's rates are
// taken over the CPU time); the Python rows time json.loads and json.dumps
// inside the child process by its CPU time too (time.process_time: its wall
// clock would count waits for a CPU that our CPU times leave out), so
// interpreter start-up is not counted.
//
// The entries with many member names measure the parser, not the allocator:
// each parsed document is freed with the timer paused, and the process keeps
// the memory it frees (mallopt in main), so neither freeing a million small
// members nor the page faults of a heap that grows again after being handed
// back to the system are counted. Those, not the parse, made MB/s fall as
// the number of names grew.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "net/Plix_Vrel.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kPythonRounds = 20;

// About `bytes` of JSON: an array of municipality-like records.
std::string MakeDocument(std::size_t bytes) {
    std::mt19937 gen(2024);
    const char* names[] = {"São Paulo", "Rio de Janeiro", "Belo Horizonte", "Vitória", "Florianópolis",
                           "Goiânia", "São João del-Rei", "Macapá"};
    const char* ufs[] = {"SP", "RJ", "MG", "ES", "SC", "GO", "MG", "AP"};
    std::string json = "[";
    for (int i = 0; json.size() < bytes; ++i) {
        const unsigned k = gen() % 8;
        const unsigned id = 1100000 + gen() % 4200000;
        if (i) json += ",";
        json += "{\"id\":" + std::to_string(id) + ",\"nome\":\"" + names[k] + " " + std::to_string(i) +
                "\",\"ativo\":" + (gen() % 2 ? "true" : "false") + ",\"area\":" + std::to_string(gen() % 100000) +
                "." + std::to_string(gen() % 1000) + ",\"populacao\":" + std::to_string(gen() % 12000000) +
                ",\"densidade\":" + std::to_string(gen() % 1000) + ".25e-1" +
                ",\"codigos\":[" + std::to_string(gen() % 100) + "," + std::to_string(gen()) + ",-" +
                std::to_string(gen() % 1000) + "],\"microrregiao\":{\"id\":" + std::to_string(id / 100) +
                ",\"nome\":\"Micro " + names[k] + "\",\"mesorregiao\":{\"id\":" + std::to_string(id / 10000) +
                ",\"UF\":{\"id\":" + std::to_string(gen() % 53) + ",\"sigla\":\"" + ufs[k] +
                "\",\"regiao\":null}}},\"obs\":\"linha 1\\nlinha \\\"2\\\"\\tfim \\u00e9\"}";
    }
    json += "]";
    return json;
}

const std::string& Document() {
    static const std::string document = MakeDocument(1000000);
    return document;
}

void SetMBPerSecond(benchmark::State& state, std::size_t bytes) {
    state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JsonParseUtf8(benchmark::State& state) {
    const std::string& json = Document();
    for (auto _ : state) {
        auto document = vrel::TJsonBaseObject::ParseUtf8(json);
        benchmark::DoNotOptimize(document.get());
    }
    SetMBPerSecond(state, json.size());
}
BENCHMARK(BM_JsonParseUtf8)->Unit(benchmark::kMillisecond);

// One object with N distinct numbered member names ("k0", "k1", ...): the
// member-name table must stay spread over its buckets, so MB/s stays about
// the same as N grows (a sum of the bytes as hash made it fall with N). The
// parse alone is timed (see the top of the file).
void BM_JsonParseManyNames(benchmark::State& state) {
    std::string json = "{";
    for (int i = 0; i < state.range(0); ++i) json += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    json.back() = '}';
    vrel::TJsonBaseObject::ParseUtf8(json).reset();  // the heap grown once, before the timer
    for (auto _ : state) {
        auto document = vrel::TJsonBaseObject::ParseUtf8(json);
        benchmark::DoNotOptimize(document.get());
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    SetMBPerSecond(state, json.size());
}
BENCHMARK(BM_JsonParseManyNames)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_JsonParseText(benchmark::State& state) {
    const std::string& json = Document();
    for (auto _ : state) {
        auto document = vrel::TJsonBaseObject::Parse(json);
        benchmark::DoNotOptimize(document.get());
    }
    SetMBPerSecond(state, json.size());
}
BENCHMARK(BM_JsonParseText)->Unit(benchmark::kMillisecond);

void BM_JsonWriteCompact(benchmark::State& state) {
    const auto document = vrel::TJsonBaseObject::ParseUtf8(Document());
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = document->ToUtf8JSON(true);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    SetMBPerSecond(state, size);
}
BENCHMARK(BM_JsonWriteCompact)->Unit(benchmark::kMillisecond);

void BM_JsonWriteIndented(benchmark::State& state) {
    const auto document = vrel::TJsonBaseObject::ParseUtf8(Document());
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = document->ToUtf8JSON(false);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    SetMBPerSecond(state, size);
}
BENCHMARK(BM_JsonWriteIndented)->Unit(benchmark::kMillisecond);

// Python's json on the same document: a child process loads the file's bytes
// and runs json.loads and json.dumps (compact, UTF-8 bytes out) kPythonRounds
// times each, printing the CPU seconds both took.
void BM_PythonJson(benchmark::State& state) {
    if (::access(kPython, X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed");
        return;
    }
    char path[] = "/tmp/vrel-bench-json-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    std::ofstream(path, std::ios::binary) << Document();
    const std::string script =
        "import json,sys,time\n"
        "data=open(sys.argv[1],'rb').read(); n=int(sys.argv[2])\n"
        "t=time.process_time()\n"
        "for _ in range(n): obj=json.loads(data)\n"
        "t1=time.process_time()\n"
        "for _ in range(n): out=json.dumps(obj,ensure_ascii=False,separators=(',',':')).encode()\n"
        "t2=time.process_time()\n"
        "print(t1-t, t2-t1, len(out))\n";
    const std::string command = std::string(kPython) + " -c \"" + script + "\" " + path + " " +
                                std::to_string(kPythonRounds);
    double loadSeconds = 0;
    double dumpSeconds = 0;
    double dumpBytes = 0;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf", &loadSeconds, &dumpSeconds, &dumpBytes) != 3) {
            if (pipe) ::pclose(pipe);
            state.SkipWithError("python3 failed");
            break;
        }
        ::pclose(pipe);
    }
    ::unlink(path);
    if (loadSeconds > 0 && dumpSeconds > 0) {
        const double rounds = kPythonRounds;
        state.counters["parse_MB/s"] = static_cast<double>(Document().size()) * rounds / loadSeconds / 1e6;
        state.counters["write_MB/s"] = dumpBytes * rounds / dumpSeconds / 1e6;
    }
}
BENCHMARK(BM_PythonJson)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process and large blocks come from the
    // heap, so the parse entries do not time the system handing pages back
    // and forth.
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
