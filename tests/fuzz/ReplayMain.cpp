// Runs a fuzz target without libFuzzer, so every compiler and every CI run exercises the readers
// against bad input: each file given (a folder gives its files in name order), then a fixed
// number of pseudo-random mutants of each. A mutant depends only on its seed file's name and
// the seed files' bytes, so a failure shows up the same way on every machine. On a crash, an
// abort or a hang the replay names the seed and mutant and writes the input that failed to
// "replay-failure-input" in the working folder (feed it to the libFuzzer build to debug).
//
//   <Target>Replay [-mutants=N] [-timeout=SECONDS] path...

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
    std::string name;
    Bytes bytes;
};

// What the signal handlers report: set before each input, read only from the handlers.
const Bytes* g_current = nullptr;
char g_label[512] = "";

void writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: write(2), open(2) and raise(3) only.
void onFatalSignal(int signal)
{
    const char* what = signal == SIGPROF ? "replay: input timed out: " : "replay: input failed: ";
    writeAll(STDERR_FILENO, what, std::strlen(what));
    writeAll(STDERR_FILENO, g_label, std::strlen(g_label));
    writeAll(STDERR_FILENO, "\n", 1);
    if (g_current) {
        const int fd = ::open("replay-failure-input", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, g_current->data(), g_current->size());
            ::close(fd);
        }
    }
    std::signal(SIGABRT, SIG_DFL);
    if (signal == SIGPROF)
        std::abort();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers()
{
    // A stack of its own, so a stack overflow is reported too.
    static std::vector<char> altStack(1 << 16);
    stack_t stack{};
    stack.ss_sp = altStack.data();
    stack.ss_size = altStack.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPROF})
        ::sigaction(s, &action, nullptr);
}

// splitmix64: tiny, and the same sequence with every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) { }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. bound - 1; 0 when bound is 0.
    std::size_t below(std::size_t bound) { return bound ? static_cast<std::size_t>(next() % bound) : 0; }

private:
    std::uint64_t m_state;
};

std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

// Bytes that delimit or end something in the formats we read, and edge values of integers.
constexpr std::array<std::uint8_t, 24> kInterestingBytes = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, '0',  '9',
                                                            '-',  '+',  '.',  ':',  ';',  ',',  '<',  '>',
                                                            '"',  '\\', '\n', '\r', '{',  '[',  0x9F, 0xBF};
constexpr std::array<std::string_view, 11> kNumbers = {"0",
                                                       "-1",
                                                       "1e308",
                                                       "-0",
                                                       "4294967296",
                                                       "9223372036854775807",
                                                       "9223372036854775808",
                                                       "-9223372036854775808",
                                                       "99999999999999999999999",
                                                       "0.000000000000000000001",
                                                       "NaN"};
constexpr std::array<std::uint64_t, 6> kWords = {
    0, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFull, 0x80000000ull};

// Keeps a mutant from growing without end when duplications stack up.
constexpr std::size_t kMaxMutantSize = 1 << 20;

void mutateOnce(Bytes& b, const std::vector<Seed>& seeds, Random& r)
{
    const std::size_t pos = r.below(b.size() + 1);
    switch (r.below(9)) {
    case 0: // flip one bit
        if (!b.empty())
            b[r.below(b.size())] ^= static_cast<std::uint8_t>(1u << r.below(8));
        break;
    case 1: // a delimiter or an edge value
        if (!b.empty())
            b[r.below(b.size())] = kInterestingBytes[r.below(kInterestingBytes.size())];
        break;
    case 2: // cut short
        b.resize(pos);
        break;
    case 3: { // a few random bytes in between
        const std::size_t n = 1 + r.below(8);
        for (std::size_t i = 0; i < n; ++i)
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<std::uint8_t>(r.next()));
        break;
    }
    case 4: { // a range left out
        const std::size_t n = std::min(b.size() - std::min(pos, b.size()), 1 + r.below(64));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
        break;
    }
    case 5: { // a range repeated: deep nesting, long runs, many entries
        if (b.empty())
            break;
        const std::size_t from = r.below(b.size());
        const std::size_t n = std::min(b.size() - from, 1 + r.below(64));
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(from + n));
        const std::size_t times = 1 + r.below(32);
        for (std::size_t i = 0; i < times && b.size() + chunk.size() <= kMaxMutantSize; ++i)
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), chunk.begin(), chunk.end());
        break;
    }
    case 6: { // a piece of another seed
        const Bytes& other = seeds[r.below(seeds.size())].bytes;
        if (other.empty())
            break;
        const std::size_t from = r.below(other.size());
        const std::size_t n = std::min(other.size() - from, 1 + r.below(256));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), other.begin() + static_cast<std::ptrdiff_t>(from),
                 other.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
    }
    case 7: { // the next number in the text becomes an extreme one
        std::size_t start = pos;
        while (start < b.size() && (b[start] < '0' || b[start] > '9'))
            ++start;
        std::size_t end = start;
        while (end < b.size() && ((b[end] >= '0' && b[end] <= '9') || b[end] == '.'))
            ++end;
        const std::string_view number = kNumbers[r.below(kNumbers.size())];
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(start), number.begin(), number.end());
        break;
    }
    case 8: { // an edge integer over 1, 2, 4 or 8 bytes, either byte order
        const std::size_t width = std::size_t(1) << r.below(4);
        if (b.size() < width)
            break;
        const std::size_t at = r.below(b.size() - width + 1);
        const std::uint64_t word = kWords[r.below(kWords.size())];
        const bool bigEndian = r.below(2) == 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
            b[at + i] = static_cast<std::uint8_t>(word >> shift);
        }
        break;
    }
    }
    if (b.size() > kMaxMutantSize)
        b.resize(kMaxMutantSize);
}

bool readFile(const std::filesystem::path& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool collectSeeds(const std::filesystem::path& path, std::vector<Seed>& seeds)
{
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(path);
    }
    for (const auto& file : files) {
        Seed seed{file.filename().string(), {}};
        if (!readFile(file, seed.bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
            return false;
        }
        seeds.push_back(std::move(seed));
    }
    return true;
}

void run(const Bytes& input, unsigned timeoutSeconds)
{
    g_current = &input;
    // Processor time of the whole process, not wall time: a loaded machine slows an input down
    // without making it a stall.
    itimerval limit{};
    limit.it_value.tv_sec = static_cast<time_t>(timeoutSeconds);
    ::setitimer(ITIMER_PROF, &limit, nullptr);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    limit.it_value.tv_sec = 0;
    ::setitimer(ITIMER_PROF, &limit, nullptr);
    g_current = nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    std::size_t mutants = 1000;
    unsigned timeoutSeconds = 10;
    std::vector<Seed> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("-mutants="))
            mutants = std::strtoull(argv[i] + 9, nullptr, 10);
        else if (arg.starts_with("-timeout="))
            timeoutSeconds = static_cast<unsigned>(std::strtoul(argv[i] + 9, nullptr, 10));
        else if (!collectSeeds(argv[i], seeds))
            return 2;
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: %s [-mutants=N] [-timeout=SECONDS] seed-file-or-folder...\n", argv[0]);
        return 2;
    }
    installHandlers();
    const auto started = std::chrono::steady_clock::now();
    std::size_t inputs = 0;
    for (const Seed& seed : seeds) {
        std::snprintf(g_label, sizeof g_label, "seed %s as it is", seed.name.c_str());
        run(seed.bytes, timeoutSeconds);
        ++inputs;
        Random random(0x5A61726E656C2146ull ^ fnv1a(seed.name));
        for (std::size_t m = 0; m < mutants; ++m) {
            Bytes mutant = seed.bytes;
            const std::size_t steps = 1 + random.below(4);
            for (std::size_t s = 0; s < steps; ++s)
                mutateOnce(mutant, seeds, random);
            std::snprintf(g_label, sizeof g_label, "seed %s, mutant %zu of %zu (%zu bytes)", seed.name.c_str(), m,
                          mutants, mutant.size());
            run(mutant, timeoutSeconds);
            ++inputs;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("replayed %zu inputs (%zu seed files, %zu mutants each) in %.2f s\n", inputs, seeds.size(), mutants,
                seconds);
    return 0;
}
