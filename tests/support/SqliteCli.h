#pragma once
// Fixture databases made, and results checked, by the sqlite3 command-line program: a second,
// independent reader and writer of the files the access layer handles.
#include <stdio.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport {

// Runs the SQL text on the file (created when missing) and returns what the program printed.
inline std::string sqliteCli(const std::filesystem::path& database, const std::string& sql) {
  std::filesystem::path script = database.string() + ".sql";
  {
    FILE* file = fopen(script.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + script.string());
    fwrite(sql.data(), 1, sql.size(), file);
    fclose(file);
  }
  std::string command = "sqlite3 -bail '" + database.string() + "' < '" + script.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run sqlite3");
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = pclose(pipe);
  std::filesystem::remove(script);
  if (status != 0) throw std::runtime_error("sqlite3 failed: " + output);
  return output;
}

}  // namespace testsupport
