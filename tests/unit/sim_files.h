// SPDX-License-Identifier: MIT
// Gives the simulated library of a unit-test process a scenario and a call
// log of its own, in a folder of the process's own under the temporary
// folder. The folder is made when a test first asks for it and removed, with
// everything in it, when the program ends. The library reads both names at
// its first call and never again, so a test asks before it calls the
// library, and every test of one program shares that scenario.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

struct SimFiles {
  std::string scenario;
  std::string log;
};

namespace sim_files_detail {

// putenv keeps the text it is given on some platforms: it must live on.
inline void SetEnvironment(std::string* assignment) { putenv(assignment->data()); }

struct Folder {
  std::filesystem::path path;
  SimFiles files;
  std::string scenarioVariable;
  std::string logVariable;

  Folder(const char* name, const char* scenarioText) {
    // A name no other process has taken: creating the folder succeeds for
    // one process only.
    std::random_device random;
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    do {
      path = temporary / ("porttime-" + std::string(name) + "-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path, error) && !error);
    files = {(path / "scenario").string(), (path / "log").string()};
    std::ofstream(files.scenario, std::ios::binary) << scenarioText;
    scenarioVariable = "DRAVIK_SIM=" + files.scenario;
    logVariable = "DRAVIK_SIM_LOG=" + files.log;
    SetEnvironment(&scenarioVariable);
    SetEnvironment(&logVariable);
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace sim_files_detail

// The files of this process; the first call makes them from scenarioText,
// later calls return the same files. The text is a C string, not a
// std::string, so that a caller binding the answer to a reference passes no
// temporary that the answer could seem to refer to.
inline const SimFiles& UseSimulation(const char* name, const char* scenarioText) {
  static const sim_files_detail::Folder folder(name, scenarioText);
  return folder.files;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
