// The seals' cost beside the floor of reading the same day file: a copy of TARVO_SEAL_BENCH_MB
// megabytes (default 256) sealed over 16 epochs as it grew, then read in the windows that
// verification reads (the floor), hashed by SHA-256 alone, verified against its 16 seals, and
// sealed from nothing (what a collector's first seal, or its restart, hashes). Each reports
// bytes_per_second; docs/PERFORMANCE.md gives the ratios to the floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "os/os.h"
#include "reader/seal.h"

using namespace tarvo;

namespace {

// In seconds, like t0. Nothing waits for an epoch to pass: the time is handed to SealerTick, so
// the sixteen minutes of epochs take only as long as the writing and sealing.
constexpr int64_t kInterval = 60;
constexpr int kEpochs = 16;

struct SealedCopy16 {
    std::string dir, base, copy, state;
    SealKey key;
    int64_t t0 = 0;
    uint64_t size = 0;
};

// Set in main before the benchmarks run, since a benchmark function receives only its state. The
// benchmarks and ReadCopy use it without a null check.
SealedCopy16* g_copy = nullptr;

// Adds whole records until the text holds at least the bytes asked for, so it can overshoot by
// part of a record, which the 200 spare bytes make room for. The caller keeps the number, so
// numbering runs on from one piece to the next.
std::string Records(size_t bytes, int* number) {
    std::string text;
    text.reserve(bytes + 200);
    while (text.size() < bytes) {
        text += "02.01.2027 10:00:00 [node07::PUMP_STATION] record " + std::to_string(++*number) +
                " level 4.2 m, flow 310 m3/h\r\n";
    }
    return text;
}

bool MakeSealedCopy(SealedCopy16* c) {
    const char* megabytes = std::getenv("TARVO_SEAL_BENCH_MB");
    // A shift by 20 turns megabytes into bytes: 256 becomes 268435456, or 16777216 for each of the
    // 16 pieces.
    const size_t total = static_cast<size_t>(megabytes != nullptr ? std::atol(megabytes) : 256)
                         << 20;
    c->dir = bench::MakeTempDir("seal_bench");
    c->base = c->dir + "/base";
    c->copy = c->base + "/node07/270102.EVT";
    c->state = c->dir + "/seal.state";
    std::string why;
    c->t0 = OsWallClockNs() / 1000000000;
    std::error_code error;
    std::filesystem::create_directories(c->base + "/node07", error);
    if (error || !SealSetup(c->state, kInterval, c->t0, &c->key, &why)) {
        std::fprintf(stderr, "seal_bench: %s\n", why.c_str());
        return false;
    }
    Sealer sealer;
    SealerOpen(&sealer, c->base, c->state);
    std::FILE* out = std::fopen(c->copy.c_str(), "wb");
    int number = 0;
    for (int epoch = 0; out != nullptr && epoch < kEpochs; ++epoch) {
        const std::string piece = Records(total / kEpochs, &number);
        std::fwrite(piece.data(), 1, piece.size(), out);
        // Moves the piece out of the stdio buffer before the tick; otherwise the end of it might
        // not yet be in the file, which stays open while it is sealed.
        std::fflush(out);
        std::vector<std::string> told;
        // Ticks at the end of each epoch: t0 + 60 after the first piece, t0 + 960 after the
        // sixteenth.
        SealerTick(&sealer, c->t0 + (epoch + 1) * kInterval, &told);
        for (const std::string& line : told) {
            std::fprintf(stderr, "seal_bench: %s\n", line.c_str());
        }
    }
    if (out == nullptr || std::fclose(out) != 0) {
        return false;
    }
    // Measured, not taken from total, because each piece may overshoot its share. The benchmarks
    // hold their reads to this size.
    c->size = bench::FileSize(c->copy);
    return true;
}

// Reads the copy in the windows that verification reads, adding each to hash unless it is
// null; the bytes read.
uint64_t ReadCopy(SealHash* hash) {
    std::vector<char> window(size_t{1} << 20);
    const OsRawFile file =
        OsRawOpen(g_copy->copy.c_str(), kOsRawReadData, kOsRawShareRead, kOsRawOpenExisting);
    uint64_t at = 0;
    uint32_t got = 0;
    // A failed read ends the loop just as the end of the file does, so callers must compare the
    // returned count with the size.
    while (OsRawReadAt(file, window.data(), static_cast<uint32_t>(window.size()), at, &got) &&
           got > 0) {
        if (hash != nullptr) {
            hash->Add(window.data(), got);
        }
        at += got;
    }
    OsRawClose(file);
    return at;
}

void BM_ReadWindows(benchmark::State& state) {
    for (auto _ : state) {
        if (ReadCopy(nullptr) != g_copy->size) {
            state.SkipWithError("the copy was not read whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_copy->size));
}
BENCHMARK(BM_ReadWindows)->Unit(benchmark::kMillisecond);

void BM_ReadAndHash(benchmark::State& state) {
    for (auto _ : state) {
        // A new hash for each iteration, so that each digest covers the copy once.
        SealHash hash;
        if (ReadCopy(&hash) != g_copy->size) {
            state.SkipWithError("the copy was not read whole");
            break;
        }
        benchmark::DoNotOptimize(hash.Peek());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_copy->size));
}
BENCHMARK(BM_ReadAndHash)->Unit(benchmark::kMillisecond);

void BM_Verify(benchmark::State& state) {
    for (auto _ : state) {
        // Keys and epochs are rebuilt in each iteration, so the time includes checking the epochs
        // log, whose epochs the file's check then needs.
        SealKeyChain keys(g_copy->key);
        SealEpochs epochs;
        SealVerdict log;
        // The time given is t0 + 1020, one interval after the last tick.
        VerifyEpochsLog(&keys, g_copy->base, g_copy->t0 + (kEpochs + 1) * kInterval, &epochs, &log);
        SealVerdict verdict;
        VerifySealedFile(&keys, g_copy->copy, epochs, g_copy->t0 + (kEpochs + 1) * kInterval,
                         &verdict);
        // An ok verdict is not enough: the seals must also reach the last byte, or the rate would
        // count bytes that were not verified.
        if (!verdict.ok || verdict.sealedUpTo != g_copy->size) {
            state.SkipWithError("the sealed copy does not verify whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_copy->size));
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SealedCopy16 copy;
    if (!MakeSealedCopy(&copy)) {
        std::fprintf(stderr, "seal_bench: the sealed copy could not be made in %s\n",
                     copy.dir.c_str());
        bench::RemoveTree(copy.dir);
        return 1;
    }
    // The copy lives in main's frame, which outlasts the runs; its directory is removed only after
    // them, as each iteration opens the file again.
    g_copy = &copy;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::RemoveTree(copy.dir);
    return 0;
}
