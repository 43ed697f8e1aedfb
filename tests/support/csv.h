// CSV tables of numbers as the tools write them: a header line, then rows of numbers.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// The rows after the header, each cell read as a number.
inline std::vector<std::vector<double>> csv_rows(const std::string& text)
{
    std::vector<std::vector<double>> out;
    std::istringstream s(text);
    std::string line;
    std::getline(s, line);
    while (std::getline(s, line)) {
        std::vector<double> r;
        std::istringstream l(line);
        std::string cell;
        while (std::getline(l, cell, ',')) r.push_back(std::stod(cell));
        out.push_back(r);
    }
    return out;
}
