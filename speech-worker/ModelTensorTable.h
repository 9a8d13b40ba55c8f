#pragma once

#include "ModelHeader.h"

#include <string>

// The rest of a speech model file past its header: the vocabulary and the
// tensor records, walked before whisper.cpp reads them. The library trusts
// every record it reads: a record of more than four dimensions writes past
// a fixed array, a huge length or element count allocates without bound or
// overflows, a type it does not know indexes past its tables, and a file
// cut short fails only after the weights' memory was taken (which it never
// gives back), or loads with the last tensor half read.
class ModelTensorTable {
public:
    // accepted: every record the library would read is sane and names a
    // tensor that the header's shape has, with that tensor's shape and
    // size; its data lies within the file, every tensor is there once, and
    // the vocabulary fits the header. refused: anything else, or a header
    // the library would abort on. unreadable: reading failed (its errno).
    // `shape` is what the header check found in the same file. Reads only
    // the vocabulary and the records' heads, not the weights.
    static ModelHeader::Check check(const std::string &path, const ModelHeader::SpeechShape &shape);
};
