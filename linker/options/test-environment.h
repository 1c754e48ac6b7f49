// For the base's own tests: a fresh set of link parameters with a reporter
// and an option set parsed from a command line, installed for the life of
// the object, so each test starts as a link does and tests do not see each
// other's settings.
#ifndef LINKER_OPTIONS_TEST_ENVIRONMENT_H
#define LINKER_OPTIONS_TEST_ENVIRONMENT_H

#include <initializer_list>
#include <memory>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"

namespace quarry::testing {

// Link parameters with only a reporter, as at the very start of a link,
// before any option is known; installed for the life of the object.
class Bare_link_environment {
 public:
  Bare_link_environment() : errors_("quarry") {
    saved_ = link_params;
    link_params = &parameters_;
    install_error_reporter(&errors_);
  }
  ~Bare_link_environment() { link_params = saved_; }
  Bare_link_environment(const Bare_link_environment&) = delete;
  Bare_link_environment& operator=(const Bare_link_environment&) = delete;

  Error_reporter& errors() { return errors_; }

 private:
  Link_parameters parameters_;
  Link_parameters* saved_;
  Error_reporter errors_;
};

class Link_environment {
 public:
  // WORDS is the command line after the program name; CONFIGURE may change
  // options after parsing, before they are installed.
  template <typename Configure>
  Link_environment(std::initializer_list<const char*> words, Configure configure) : errors_("quarry") {
    saved_ = link_params;
    link_params = &parameters_;
    install_error_reporter(&errors_);
    std::vector<const char*> v(words);
    command_line_ = std::make_unique<Parsed_command_line>();
    command_line_->process(static_cast<int>(v.size()), v.data());
    configure(command_line_->options());
    install_options(&command_line_->options());
  }
  // A command line built at run time.
  explicit Link_environment(const std::vector<const char*>& words) : errors_("quarry") {
    saved_ = link_params;
    link_params = &parameters_;
    install_error_reporter(&errors_);
    std::vector<const char*> v(words);
    command_line_ = std::make_unique<Parsed_command_line>();
    command_line_->process(static_cast<int>(v.size()), v.data());
    install_options(&command_line_->options());
  }
  explicit Link_environment(std::initializer_list<const char*> words = {})
      : Link_environment(words, [](General_options&) {}) {}
  explicit Link_environment(bool threads)
      : Link_environment({}, [threads](General_options& o) { o.set_threads(threads); }) {}
  ~Link_environment() { link_params = saved_; }
  Link_environment(const Link_environment&) = delete;
  Link_environment& operator=(const Link_environment&) = delete;

  Error_reporter& errors() { return errors_; }
  General_options& options() { return command_line_->options(); }
  const Parsed_command_line& command_line() const { return *command_line_; }

 private:
  Link_parameters parameters_;
  Link_parameters* saved_;
  Error_reporter errors_;
  std::unique_ptr<Parsed_command_line> command_line_;
};

}  // namespace quarry::testing

#endif
