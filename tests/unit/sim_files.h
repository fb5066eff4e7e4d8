// Points the simulated library of a unit-test process at a scenario and a
// call log of its own. The library reads both at its first call, so this
// runs while the test's globals are made, before any test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct SimFiles {
  std::string scenario;
  std::string log;
};

inline SimFiles UseSimulation(const char* name, const std::string& scenarioText) {
  const char* dir = std::getenv("TMPDIR");
  std::string stem = std::string(dir ? dir : "/tmp") + "/porttime-" + name + "-" +
                     std::to_string(getpid());
  SimFiles files{stem + ".scenario", stem + ".log"};
  std::ofstream(files.scenario) << scenarioText;
  setenv("DRAVIK_SIM", files.scenario.c_str(), 1);
  setenv("DRAVIK_SIM_LOG", files.log.c_str(), 1);
  return files;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void RemoveSimulationFiles(const SimFiles& files) {
  std::remove(files.scenario.c_str());
  std::remove(files.log.c_str());
}
