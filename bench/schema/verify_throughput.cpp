// Verification throughput of the schema verifiers on a large valid buffer: a
// stream of size-prefixed envelopes of every union code, as a recording holds
// them. Each record is verified as its envelope table; a plain pass summing
// the same bytes as 64-bit words runs beside it as the baseline, in alternating
// rounds. Prints the ratio of the median rates and both rates in MB/s.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "generated/schema_catalog.h"
#include "runtime/flatcc_reader.h"
#include "support/schema_buffers.h"
#include "support/schema_instances.h"

namespace {

using vantor::schema::testing::AlignedBuffer;
using vantor::schema::testing::InstanceOptions;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTargetBytes = 32u << 20;
constexpr double kMinSeconds = 1.0;
constexpr int kRounds = 3;

struct Record {
    std::size_t offset;
    std::size_t size;
    flatcc_table_verifier_f* verify;
};

struct Stream {
    std::vector<std::uint64_t> words;
    std::vector<Record> records;
    std::size_t bytes = 0;

    const std::uint8_t* data() const {
        return reinterpret_cast<const std::uint8_t*>(words.data());
    }
};

// Envelopes of every code with vectors of a few lengths, repeated until the
// stream holds kTargetBytes; each record starts at a multiple of 8.
Stream make_stream() {
    std::vector<AlignedBuffer> messages;
    std::vector<flatcc_table_verifier_f*> verifiers;
    for (const char* name : {"SchemaTable52", "SchemaTable53"}) {
        const int index = vantor::schema::testing::table_index(name);
        const auto& table = vantor::schema::catalog::kTables[static_cast<std::size_t>(index)];
        const int last = vantor::schema::testing::envelope_last_code(index);
        for (int code = 1; code <= last; ++code) {
            for (const std::size_t length : {2u, 16u, 64u}) {
                InstanceOptions options;
                options.vector_length = length;
                options.seed = static_cast<std::uint32_t>(code + length);
                AlignedBuffer message = vantor::schema::testing::make_envelope(index, code, options);
                if (message.empty()) {
                    continue;
                }
                messages.push_back(std::move(message));
                verifiers.push_back(table.verify);
            }
        }
    }
    Stream stream;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < kTargetBytes) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const AlignedBuffer& message = messages[i];
            const std::size_t at = bytes.size() + 8;
            const auto size = static_cast<std::uint32_t>(message.size());
            bytes.resize(at + (message.size() + 7) / 8 * 8, 0);
            std::memcpy(bytes.data() + at - 8, &size, sizeof(size));
            std::memcpy(bytes.data() + at, message.data(), message.size());
            stream.records.push_back(Record{at, message.size(), verifiers[i]});
        }
    }
    stream.bytes = bytes.size();
    stream.words.resize((bytes.size() + 7) / 8);
    std::memcpy(stream.words.data(), bytes.data(), bytes.size());
    return stream;
}

// Runs pass until kMinSeconds have gone by; returns MB/s over stream.bytes.
template <typename Pass>
double rate(const Stream& stream, Pass pass) {
    pass();
    int rounds = 0;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
        pass();
        ++rounds;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kMinSeconds);
    return static_cast<double>(stream.bytes) * rounds / seconds / 1e6;
}

}  // namespace

int main() {
    const Stream stream = make_stream();
    std::size_t failures = 0;
    volatile std::uint64_t sink = 0;

    const auto verify = [&] {
        for (const Record& record : stream.records) {
            if (flatcc_verify_table_as_root(stream.data() + record.offset, record.size, nullptr,
                                            record.verify) != flatcc_verify_ok) {
                ++failures;
            }
        }
    };
    const auto memory_pass = [&] {
        // Sums the stream 8 bytes at a time: every byte is read once.
        std::uint64_t sum = 0;
        for (const std::uint64_t word : stream.words) {
            sum += word;
        }
        sink = sink + sum;
    };
    std::array<double, kRounds> verify_rates{};
    std::array<double, kRounds> memory_rates{};
    for (int round = 0; round < kRounds; ++round) {
        verify_rates[round] = rate(stream, verify);
        memory_rates[round] = rate(stream, memory_pass);
    }
    if (failures != 0) {
        std::fprintf(stderr, "%zu records failed to verify\n", failures);
        return 1;
    }
    std::sort(verify_rates.begin(), verify_rates.end());
    std::sort(memory_rates.begin(), memory_rates.end());
    const double verify_rate = verify_rates[kRounds / 2];
    const double memory_rate = memory_rates[kRounds / 2];
    std::printf("stream: %zu records, %.1f MB\n", stream.records.size(),
                static_cast<double>(stream.bytes) / 1e6);
    std::printf("schema verification: %.3fx a plain memory pass (%.1f vs %.1f MB/s, median of %d interleaved rounds)\n",
                verify_rate / memory_rate, verify_rate, memory_rate, kRounds);
    return 0;
}
