// Where the generated files go. Every file is added under its data name (without '@') to one named
// archive; at the end the archives are written as ".saf" files (members gzip-compressed where that
// pays off), or every file is written loose under its data name for inspection.
#pragma once

#include <map>
#include <string>

#include "picture.h"

struct Output {
    // archive name ("valley" -> valley.saf) -> data name -> bytes; ordered, so the bytes of every
    // archive are the same on every run.
    std::map<std::string, std::map<std::string, Bytes>> archives;
};

void out_add(Output* out, const std::string& archive, const std::string& name, Bytes bytes);
void out_add_text(Output* out, const std::string& archive, const std::string& name, const std::string& text);

// The archive bytes: header lines "SIZE NAME", the "-" line, then the members.
Bytes out_archive_bytes(const std::map<std::string, Bytes>& files);

// Write every archive as DIR/<archive>.saf; false (after a message on stderr) when a file cannot be
// written. Files are written through a temporary name, so a failed run leaves no half file.
bool out_write_archives(const Output& out, const std::string& dir);
bool out_write_loose(const Output& out, const std::string& dir);
bool out_write_file(const std::string& path, const Bytes& bytes);
