#pragma once
// POSIX services: random UUIDs, XDG directories, atomic file replacement, the private
// per-user diagnostics directory, clocks, thread names and the process-wide fatal path.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::sys {

struct Error {
  int code = 0;         // errno, or 0 for a condition of ours
  std::string context;  // what was being done, with the path
  std::string message() const;
};

// ---- UUID v4 ---------------------------------------------------------------
using Uuid = std::array<std::uint8_t, 16>;
Uuid uuid_v4();  // from getrandom; bytes in the order of the text form
std::string uuid_text(const Uuid& id);  // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case
std::optional<Uuid> uuid_parse(std::string_view text);  // either case, hyphenated
void random_bytes(std::span<std::uint8_t> out);

// ---- XDG directories ---------------------------------------------------------
// Variables are looked up through `Env` so tests can inject their own roots. Only absolute
// values count; HOME falls back to the password database.
using Env = std::function<std::optional<std::string>(std::string_view name)>;
Env process_env();

std::optional<std::filesystem::path> home_dir(const Env& env = process_env());
std::optional<std::filesystem::path> config_home(const Env& env = process_env());   // ~/.config
std::optional<std::filesystem::path> state_home(const Env& env = process_env());    // ~/.local/state
std::optional<std::filesystem::path> data_home(const Env& env = process_env());     // ~/.local/share
std::optional<std::filesystem::path> runtime_dir(const Env& env = process_env());   // no fallback

// ---- files -------------------------------------------------------------------
// Writes `data` to `tmp` (not following links), fsyncs it, renames it over `target` and fsyncs
// the directory. With no `tmp`, a unique hidden sibling is used. With a `mode` the file gets
// exactly that mode; without one it is created as any program creates a file, 0666 masked by
// the umask.
std::expected<void, Error> write_atomic(const std::filesystem::path& target,
                                        std::span<const std::uint8_t> data,
                                        std::optional<unsigned> mode = std::nullopt,
                                        const std::optional<std::filesystem::path>& tmp = {});
std::expected<void, Error> write_atomic(const std::filesystem::path& target, std::string_view data,
                                        std::optional<unsigned> mode = std::nullopt,
                                        const std::optional<std::filesystem::path>& tmp = {});
// A unique hidden sibling of `target` for a file being written (".<name>.<16 hex>.part", 64
// random bits).
std::filesystem::path temporary_sibling(const std::filesystem::path& target);
// The target's file name when `file_name` is one `temporary_sibling` makes (also an older
// 8-hex form, and a temporary of a temporary, answered as its innermost target).
std::optional<std::string> temporary_target(std::string_view file_name);
// Gives the finished file `tmp` the first of `name(0)`, `name(1)`, … that is not taken, never
// replacing anything (a dangling link counts as taken); answers that name. `tmp` is removed
// when no name can be given. At most `attempts` names are tried.
std::expected<std::filesystem::path, Error> rename_to_free_name(
    const std::filesystem::path& tmp, const std::function<std::filesystem::path(std::uint64_t)>& name,
    std::uint64_t attempts = 1000);
// Writes `data` as a new file under the first free name of `name(0)`, `name(1)`, …, never
// replacing anything; nothing appears under any of the names until the file is whole, whatever
// ends the process. The bytes go to a hidden sibling of `name(0)` (created with O_EXCL, never
// following a link, 0666 masked by the umask), held under an exclusive `flock` while it is
// written and fsynced, and then take the name (`rename_to_free_name`). Answers the name taken;
// on any failure the sibling is removed.
std::expected<std::filesystem::path, Error> write_new(
    const std::function<std::filesystem::path(std::uint64_t)>& name, std::span<const std::uint8_t> data,
    std::uint64_t attempts = 1000);
// The bytes of a file handed over piece by piece: each call appends its piece and answers false
// when the write failed (nothing more should be handed then).
using ChunkWriter = std::function<bool(std::span<const std::uint8_t>)>;
// Makes a file's bytes through `write`; answers false to abandon the file.
using FileProducer = std::function<bool(const ChunkWriter& write)>;
// As `write_new` and `write_atomic`, for a file made piece by piece: nothing of it need be held
// whole. When `produce` answers false the temporary is removed and the answer is an error
// (ECANCELED unless a write failed first, whose error it is then); the caller keeps the cause of
// its own refusal.
std::expected<std::filesystem::path, Error> write_new_streamed(
    const std::function<std::filesystem::path(std::uint64_t)>& name, const FileProducer& produce,
    std::uint64_t attempts = 1000);
std::expected<void, Error> write_atomic_streamed(const std::filesystem::path& target, const FileProducer& produce);
// Removes from `dir` the temporaries of `temporary_sibling` whose target name `ours` accepts,
// that are regular files last modified before `before` and that no writer holds (a writer of
// `write_new` keeps its `flock` until the file has its name). Never follows a link and never
// touches any other entry. Answers how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir,
                                     const std::function<bool(std::string_view target_name)>& ours,
                                     std::chrono::system_clock::time_point before);
// Creates the directory and its missing parents; the last component gets `mode`.
std::expected<void, Error> create_dirs(const std::filesystem::path& dir, unsigned mode = 0755);
// Reads a regular file whole, refusing anything larger than `max_bytes`.
std::expected<std::string, Error> read_file(const std::filesystem::path& path,
                                            std::uint64_t max_bytes = std::uint64_t{1} << 30);

// The private per-user directory for diagnostic files: $XDG_RUNTIME_DIR when it is a real
// directory owned by us with no group/other access, else /tmp/quandor-<uid> created 0700 and
// checked for owner and mode.
std::expected<std::filesystem::path, Error> private_diag_dir(const Env& env = process_env());
// Opens `name` inside the private directory, never following a link (open(2) flags and mode).
std::expected<int, Error> open_private(std::string_view name, int flags, unsigned mode = 0600,
                                       const Env& env = process_env());

// ---- terminal output -------------------------------------------------------------
// `text` as it may safely reach a terminal: C0 and C1 control characters and DEL as `\xNN`
// (C1 as `\u0080` …), the bidirectional and line-separator controls as `\u202e` and the like,
// bytes that are not UTF-8 as `\xNN`; everything else unchanged.
std::string terminal_safe(std::string_view text);

// At most `max_bytes` bytes (at least 3): cut at a character boundary with "…" appended within
// the bound; text that fits is unchanged.
std::string cut_with_ellipsis(std::string text, std::size_t max_bytes);

// ---- clocks and threads ----------------------------------------------------------
std::uint64_t monotonic_ns() noexcept;
double wall_seconds() noexcept;  // seconds since the Unix epoch, with fraction
std::int64_t wall_millis() noexcept;
// The OS name is cut to 15 bytes at a character boundary; returns what was set.
std::string set_thread_name(std::string_view name);
// The processors this process may run on (its CPU affinity), at least 1: a process pinned to a
// few cores should start no more threads than that.
unsigned usable_cores();

// ---- the fatal path ------------------------------------------------------------
// Ignores SIGPIPE (so writers see EPIPE) and installs a terminate handler: an uncaught
// exception on any thread prints its text and ends the process with status 101.
void install_fatal_handlers();
[[noreturn]] void fatal(std::string_view message) noexcept;
inline constexpr int kFatalStatus = 101;

}  // namespace platform::sys
