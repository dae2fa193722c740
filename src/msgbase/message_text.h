// The text stream of a posted message: the control line naming the program,
// the work file's lines each ending in CR, two empty lines and the tear
// line.
#pragma once

#include <string_view>

#include "common/counted_str.h"
#include "msgbase/text_blocks.h"
#include "platform/file.h"

namespace korvald::msgbase {

// Reads the work file from its first byte as a DOS text file. Lines are
// kept whole, however long (readers wrap them); an empty file gives one
// empty line.
platform::IoStatus BuildMessageText(platform::File& work_file, const Str255& id_text, TextBlockList* text);
// The same from the bytes a work file would hold, kept in memory.
TextBlockList BuildMessageText(std::string_view work_text, const Str255& id_text);

}  // namespace korvald::msgbase
