// The command's texts as the tests expect them, with "\n" for each line end
// (run::text turns them into the platform's). The test sources are compiled
// to Shift_JIS like the command's; a few texts are also pinned as raw bytes.
// `texts` spells them in the build's encoding, what a pipe or file receives;
// `textsUtf8` spells them in UTF-8, what a terminal shows. Both come from one
// source, texts.cpp, compiled once for each.
#pragma once

#include <cstdint>
#include <string>

#define KENROW_TEXTS_NAMESPACE texts
#include "support/texts_declarations.inc"
#undef KENROW_TEXTS_NAMESPACE
#define KENROW_TEXTS_NAMESPACE textsUtf8
#include "support/texts_declarations.inc"
#undef KENROW_TEXTS_NAMESPACE
