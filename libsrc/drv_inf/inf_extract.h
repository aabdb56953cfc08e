#pragma once
// inf_extract.h -- EXTRACT escapes of an INTERVAL, translated again once the server has
// refused their DATETIME translation and each source's type is learnt.

#include <string>

#include "drv_inf/inf_types.h"

// The cursor's statement translated again with every EXTRACT of an INTERVAL source
// written for the interval's qualifier. 1 with *text when some source is an INTERVAL;
// 0 when none is, or no type could be learnt (the refusal stands as the server gave it);
// -1 with *why when an INTERVAL source has no such field. Uses the cursor's statement
// name for its probes.
[[nodiscard]] int InfExtractRetype(InfCursor* cur, std::string* text, std::string* why) noexcept;
