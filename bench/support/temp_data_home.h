#pragma once
// Runs a benchmark's body in a temporary folder that is also the data home, removed afterwards; a
// failure is printed and gives exit code 1.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

int run_in_temp_data_home(const std::function<void(const std::filesystem::path& root)>& body);

// Runs a program (looked up on PATH) with its output thrown away; a failure to start or a non-zero exit
// throws.
void run_quietly(const std::vector<std::string>& argv);
