// The spec functions. Their arguments come expanded; what they return is
// spec text again, so a value that may hold spec characters (an
// environment variable) is returned with each character escaped.
#include "driver/core/spec-functions.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/core/aarch64-cpu.h"
#include "driver/core/prefixes.h"
#include "driver/core/specs.h"
#include "driver/core/switches.h"
#include "driver/core/temp-env.h"
#include "utility/check.h"
#include "utility/drivers/regex.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

namespace driver_core {

using namespace driver_options;

namespace {

// Implements the functions that spec text can call by name, looked up in one table through
// find_spec_function. Each takes its arguments as an array and either returns true with
// replacement text in the result, or returns false and leaves the result untouched. Some work by
// side effect instead, editing output_names or reading another specs file. The compare-debug
// functions share file-level state across the two runs: the first run creates the seed and the
// second uses it up. reset_spec_functions clears that state.
bool none() { return false; }
// Giving an empty text is not the same as none(): the true return still tells the caller that the
// function held, which is how sanitize and gt act as plain conditions.
bool give(std::string* result, const std::string& text) {
  *result = text;
  return true;
}

// It does not return, so callers may index argv right after the count check.
[[noreturn]] void wrong_count(const char* name) { fatal_error(0, "wrong number of arguments to %%:%s", name); }

// A decimal integer, or the fatal error naming the function.
long integer_argument(const char* name, const char* text) {
  // strtol reports overflow only through errno and never clears it, so errno is zeroed first. An
  // empty text, trailing characters as in "12x" and a value out of range for long are all fatal.
  char* end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (!*text || *end || errno) fatal_error(0, "invalid argument %qs to %%:%s", text, name);
  return value;
}

// Takes a variable name and a text to append. For a value "/a" and the text "/lib" the result is
// "\/\a/lib": the value is escaped character by character, while the appended text stays live spec
// text.
bool getenv_function(int argc, const char* const* argv, std::string* result) {
  if (argc != 2) return none();
  const char* value = driver_environment.getenv(argv[0]);
  if (!value) {
    // When undefined variables are allowed, the variable's name stands in for its value; otherwise
    // this ends the run.
    if (!driver.undefined_variables_allowed) fatal_error(0, "environment variable %qs not defined", argv[0]);
    value = argv[0];
  }
  std::string text;
  for (const char* p = value; *p; ++p) {
    text += '\\';
    text += *p;
  }
  return give(result, text + argv[1]);
}

// Relative names are refused without looking at the disk, so the answer does not depend on the
// working directory.
bool readable_absolute(const char* path) { return path[0] == '/' && access(path, R_OK) == 0; }

bool if_exists(int argc, const char* const* argv, std::string* result) {
  if (argc == 1 && readable_absolute(argv[0])) return give(result, argv[0]);
  return none();
}

// A first argument that is relative or unreadable selects the second, which is returned without
// any check.
bool if_exists_else(int argc, const char* const* argv, std::string* result) {
  if (argc != 2) return none();
  return give(result, readable_absolute(argv[0]) ? argv[0] : argv[1]);
}

// The sanitizer bits as the option handling sets them.
constexpr uint32_t sanitize_user_address = 0x2, sanitize_kernel_address = 0x4, sanitize_thread = 0x8,
                   sanitize_leak = 0x10, sanitize_undefined_any = 0x7e7fe0 | 0x820000;

// Holds, with empty text, when the named sanitizer is in use. "undefined" does not hold in
// trap-on-error mode, and "leak" does not hold beside the user address or thread sanitizer. An
// unknown name does not hold.
bool sanitize(int argc, const char* const* argv, std::string* result) {
  if (argc != 1) return none();
  uint32_t flags = global_options.sanitize_flags;
  bool on = false;
  if (!strcmp(argv[0], "address"))
    on = flags & sanitize_user_address;
  else if (!strcmp(argv[0], "kernel-address"))
    on = flags & sanitize_kernel_address;
  else if (!strcmp(argv[0], "thread"))
    on = flags & sanitize_thread;
  else if (!strcmp(argv[0], "undefined"))
    on = (flags & sanitize_undefined_any) && !global_options.flag_sanitize_undefined_trap_on_error;
  else if (!strcmp(argv[0], "leak"))
    on = (flags & sanitize_leak) && !(flags & (sanitize_user_address | sanitize_thread));
  return on ? give(result, "") : none();
}

// Changes every entry equal to the first argument, in place. Its whole effect is on output_names;
// it yields no text.
bool replace_outfile(int argc, const char* const* argv, std::string*) {
  if (argc != 2) wrong_count("replace-outfile");
  for (std::string& name : output_names)
    if (name == argv[0]) name = argv[1];
  return none();
}

bool remove_outfile(int argc, const char* const* argv, std::string*) {
  if (argc != 1) wrong_count("remove-outfile");
  // The entry is emptied rather than erased, so the positions of the other names do not shift.
  for (std::string& name : output_names)
    if (name == argv[0]) name.clear();
  return none();
}

// Accepts dot-separated numbers without leading zeros: "10.0.1" passes, while "", "1." and "1.02"
// are fatal. Leading zeros matter because strverscmp orders such digits as fractions.
void check_version(const char* text) {
  regex_buffer buffer{};
  if (posix_regex_compile(&buffer, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", RXF_EXTENDED | RXF_NO_SUBMATCH) != 0)
    internal_unreachable();
  bool ok = posix_regex_execute(&buffer, text, 0, nullptr, 0) == 0;
  posix_regex_free(&buffer);
  if (!ok) fatal_error(0, "invalid version number %qs", text);
}

// Arguments are the operator, one version (two for "><" and "<>"), a switch prefix and the text to
// give. With ">=", "10.2", "mver=", "-lx" and a switch text "mver=10.10", the value "10.10"
// compares higher than "10.2" because strverscmp compares 10 with 2 as numbers, so "-lx" is given.
bool version_compare(int argc, const char* const* argv, std::string* result) {
  if (argc < 3) fatal_error(0, "too few arguments to %%:version-compare");
  const char* op = argv[0];
  int needed;
  if (!strcmp(op, ">=") || !strcmp(op, "!<") || !strcmp(op, "<") || !strcmp(op, "!>"))
    needed = 4;
  else if (!strcmp(op, "><") || !strcmp(op, "<>"))
    needed = 5;
  else
    fatal_error(0, "unknown operator %qs in %%:version-compare", op);
  if (argc < needed) fatal_error(0, "too few arguments to %%:version-compare");
  if (argc > needed) fatal_error(0, "too many arguments to %%:version-compare");
  const char* v1 = argv[1];
  const char* v2 = needed == 5 ? argv[2] : nullptr;
  // The prefix and the text are the last two arguments: indexes 2 and 3 with four arguments, 3 and
  // 4 with five.
  const char* prefix = argv[needed - 2];
  const char* text = argv[needed - 1];
  const char* value = nullptr;
  size_t n = strlen(prefix);
  // Scanning from the end makes the last matching switch win; dropped and cancelled ones are
  // passed over.
  for (size_t i = driver.switches.size(); i-- > 0;) {
    const switch_record& s = driver.switches[i];
    if ((s.flags & (SWITCH_DROPPED | SWITCH_CANCELLED)) || strncmp(s.text, prefix, n) != 0) continue;
    value = s.text + n;
    break;
  }
  check_version(v1);
  if (v2) check_version(v2);
  if (value) check_version(value);
  // A missing switch makes ">=" and "><" fail and the other operators hold. The range of "><"
  // includes its lower bound but not its upper: for 10 and 12, version 10 is inside and 12 is
  // outside.
  bool holds;
  if (!strcmp(op, ">="))
    holds = value && strverscmp(value, v1) >= 0;
  else if (!strcmp(op, "!<"))
    holds = !value || strverscmp(value, v1) >= 0;
  else if (!strcmp(op, "<"))
    holds = !value || strverscmp(value, v1) < 0;
  else if (!strcmp(op, "!>"))
    holds = !value || strverscmp(value, v1) < 0;
  else if (!strcmp(op, "><"))
    holds = value && strverscmp(value, v1) >= 0 && strverscmp(value, v2) < 0;
  else
    holds = !value || strverscmp(value, v1) < 0 || strverscmp(value, v2) >= 0;
  return holds ? give(result, text) : none();
}

bool include(int argc, const char* const* argv, std::string*) {
  if (argc != 1) wrong_count("include");
  // Looks along the start file prefixes first; if nothing is readable there, the name is handed to
  // read_specs_file as written.
  trove::unique_malloc<char> found(locate_file(startfile_prefixes, argv[0], R_OK, true));
  read_specs_file(found ? found.get() : argv[0], false, false);
  return none();
}

bool find_file(int argc, const char* const* argv, std::string* result) {
  if (argc != 1) wrong_count("find-file");
  trove::unique_malloc<char> found(locate_file(startfile_prefixes, argv[0], R_OK, true));
  std::string text = found ? found.get() : argv[0];
  return give(result, text);
}

bool find_plugindir(int argc, const char* const*, std::string* result) {
  if (argc != 0) wrong_count("find-plugindir");
  // Searched without the multilib directories. R_OK is used because path_accessible refuses
  // directories when asked for X_OK.
  trove::unique_malloc<char> found(locate_file(startfile_prefixes, "plugin", R_OK, false));
  std::string text = std::string("-iplugindir=") + (found ? found.get() : "plugin");
  return give(result, text);
}

bool print_asm_header(int, const char* const*, std::string*) {
  printf("Assembler options\n=================\n\n");
  printf("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
  // Flushing sends the heading out now instead of leaving it in the stdio buffer, where output
  // written later by another process could overtake it.
  fflush(stdout);
  return none();
}

// -fcompare-debug: the dumps of both runs, and the seed they share.
std::string compare_debug_seed;
// auxbase_strip is set by compare_debug_self_opt and read by compare_debug_auxbase_opt, so the
// first must be expanded before the second for the saved value to count.
std::string first_run_dump, second_run_dump, auxbase_strip;

// Expands a spec on the side and joins the resulting arguments with blanks. A negative status
// yields the same empty string as an expansion without arguments.
std::string expanded_single(const char* spec) {
  int status;
  std::vector<std::string> a = expand_spec_apart(spec, &status);
  if (status < 0) return "";
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) out += (i ? " " : "") + a[i];
  return out;
}

// Zero doubles as the mark for no random bytes: a failed open or a short read leads to the mix of
// clock milliseconds and process id. The result is text such as "0x1f", and 32 bytes hold any
// 64-bit value in that form.
void make_seed() {
  uint64_t seed = 0;
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    if (read(fd, &seed, sizeof seed) != ssize_t(sizeof seed)) seed = 0;
    close(fd);
  }
  if (!seed) {
    timeval now;
    gettimeofday(&now, nullptr);
    seed = (uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_usec) / 1000) ^ uint64_t(getpid());
  }
  char text[32];
  snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(seed));
  compare_debug_seed = text;
}

// Chooses the dump file and adds the shared seed. A positive compare_debug_state is the first run
// and a negative one the second; zero gives no text.
bool compare_debug_dump_opt(int argc, const char* const*, std::string* result) {
  if (argc != 0) fatal_error(0, "too many arguments to %%:compare-debug-dump-opt");
  std::string given = expanded_single("%{fdump-final-insns=*:%*}");
  std::string file;
  if (!given.empty() && given != ".") {
    file = given;
  } else if (given == ".") {
    // A lone "." asks for a name derived from the output: with "-o x.o" the dump is "x.o.gkd".
    file = expanded_single("%{o*:%*}%{!o:%{!S:%b%O}%{S:%b.s}}") + ".gkd";
  } else if (driver.compare_debug_state) {
    file = expanded_single("%g.gkd");
  }
  if (!driver.compare_debug_state) return none();
  if (driver.compare_debug_state > 0) {
    first_run_dump = file;
    make_seed();
  } else {
    second_run_dump = file;
  }
  std::string text = file.empty() ? "" : "-fdump-final-insns=" + file;
  if (!compare_debug_seed.empty()) {
    // The condition leaves a -frandom-seed= given by the user in force. The second run clears the
    // seed after using it, so both runs must be expanded in order, and the next pair starts with a
    // new seed.
    text = "%{!frandom-seed=*:-frandom-seed=" + compare_debug_seed + "} " + text;
    if (driver.compare_debug_state < 0) compare_debug_seed.clear();
  }
  return give(result, text);
}

// Supplies the second run's options. Under -c or -S with an output name, that name is saved for
// compare_debug_auxbase_opt, because the returned text replaces the output with "-o %j".
bool compare_debug_self_opt(int argc, const char* const*, std::string* result) {
  if (argc != 0) fatal_error(0, "too many arguments to %%:compare-debug-self-opt");
  if (driver.compare_debug_state >= 0) return none();
  std::string output = expanded_single("%{c|S:%{o*:%*}}");
  if (!output.empty()) auxbase_strip = "-auxbase-strip " + output;
  return give(result, std::string("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
                                  "%{!fcompare-debug-second:-fcompare-debug-second} ") +
                          (driver.compare_debug_option ? driver.compare_debug_option : ""));
}

bool compare_debug_auxbase_opt(int argc, const char* const* argv, std::string* result) {
  if (argc < 1) fatal_error(0, "too few arguments to %%:compare-debug-auxbase-opt");
  if (argc > 1) fatal_error(0, "too many arguments to %%:compare-debug-auxbase-opt");
  if (driver.compare_debug_state >= 0) return none();
  size_t n = strlen(argv[0]);
  // The length test comes first so that the pointer to the last three characters stays inside the
  // string. "foo.gk" gives "-auxbase foo" unless a saved output name takes precedence.
  if (n < 3 || strcmp(argv[0] + n - 3, ".gk") != 0)
    fatal_error(0, "argument to %%:compare-debug-auxbase-opt does not end in .gk");
  if (!auxbase_strip.empty()) return give(result, auxbase_strip);
  return give(result, "-auxbase " + std::string(argv[0], n - 3));
}

// Turns libraries into plugin pass-through options and ignores other arguments: "-lc", "x.o",
// "libm.a" give options for "-lc" and "libm.a" only.
bool pass_through_libs(int argc, const char* const* argv, std::string* result) {
  std::string text = " ";
  for (int i = 0; i < argc; ++i) {
    if (!strncmp(argv[i], "-l", 2)) {
      // A separate "-l" takes the following argument as its name, and advancing i keeps that
      // argument from being handled again. A final "-l" with nothing after it yields an empty
      // name.
      const char* name = argv[i][2] ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : "");
      text += "-plugin-opt=-pass-through=-l" + spec_literal(name) + " ";
    } else {
      size_t n = strlen(argv[i]);
      if (n > 2 && !strcmp(argv[i] + n - 2, ".a")) text += "-plugin-opt=-pass-through=" + spec_literal(argv[i]) + " ";
    }
  }
  return give(result, text);
}

bool replace_extension(int argc, const char* const* argv, std::string* result) {
  if (argc != 2) fatal_error(0, "too few arguments to %%:replace-extension");
  std::string file = argv[0];
  size_t slash = file.rfind('/');
  size_t dot = file.rfind('.');
  // A dot counts only after the last slash: "dir/foo.c" loses ".c", while "a.b/foo" is left whole
  // and just gets the new extension appended.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
  return give(result, file + argv[1]);
}

// Compares the last two arguments, ignoring earlier ones. A single argument is taken as not
// greater rather than as an error.
bool greater_than(int argc, const char* const* argv, std::string* result) {
  if (argc == 1) return none();
  if (argc < 2) wrong_count("gt");
  long a = integer_argument("gt", argv[argc - 2]), b = integer_argument("gt", argv[argc - 1]);
  return a > b ? give(result, "") : none();
}

bool debug_level_greater_than(int argc, const char* const* argv, std::string* result) {
  if (argc != 1) wrong_count("debug-level-gt");
  long n = integer_argument("debug-level-gt", argv[0]);
  return global_options.debug_level > n ? give(result, "") : none();
}

bool local_cpu_detect(int argc, const char* const* argv, std::string* result) {
  return give(result, host_detect_local_cpu(argc, argv));
}

bool rewrite_mcpu(int argc, const char* const* argv, std::string* result) {
  return give(result, aarch64_rewrite_mcpu(argc, argv));
}

struct spec_function_entry {
  const char* name;
  spec_function function;
};

// Names must match the spelling in the spec text exactly, including hyphens versus underscores. A
// new function is reachable only once it has a row here.
const spec_function_entry spec_functions[] = {
    {"getenv", getenv_function},
    {"if-exists", if_exists},
    {"if-exists-else", if_exists_else},
    {"sanitize", sanitize},
    {"replace-outfile", replace_outfile},
    {"remove-outfile", remove_outfile},
    {"version-compare", version_compare},
    {"include", include},
    {"find-file", find_file},
    {"find-plugindir", find_plugindir},
    {"print-asm-header", print_asm_header},
    {"compare-debug-dump-opt", compare_debug_dump_opt},
    {"compare-debug-self-opt", compare_debug_self_opt},
    {"compare-debug-auxbase-opt", compare_debug_auxbase_opt},
    {"pass-through-libs", pass_through_libs},
    {"replace-extension", replace_extension},
    {"gt", greater_than},
    {"debug-level-gt", debug_level_greater_than},
    {"local_cpu_detect", local_cpu_detect},
    {"rewrite_mcpu", rewrite_mcpu},
};

}  // namespace

std::string spec_literal(const char* text) {
  std::string literal;
  for (; *text; ++text) {
    if (strchr(" \t\n\\%", *text)) literal += '\\';
    literal += *text;
  }
  return literal;
}

// Null means the name is unknown; reporting that is left to the caller.
spec_function find_spec_function(const char* name) {
  for (const spec_function_entry& e : spec_functions)
    if (!strcmp(e.name, name)) return e.function;
  return nullptr;
}

// Returns a reference to the stored name, so its text changes when a later run sets it or the
// names are cleared; copy it to keep it.
const std::string& compare_debug_dump(bool second_run) { return second_run ? second_run_dump : first_run_dump; }

// Drops only the two dump names. The seed stays, since it may still be waiting for the second run.
void forget_compare_debug_dumps() {
  first_run_dump.clear();
  second_run_dump.clear();
}

void reset_spec_functions() {
  compare_debug_seed.clear();
  first_run_dump.clear();
  second_run_dump.clear();
  auxbase_strip.clear();
}

}  // namespace driver_core
