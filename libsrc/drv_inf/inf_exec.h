#pragma once
// inf_exec.h -- executing a prepared statement with its parameter rows.

#include <cstdint>
#include <string>

#include "drv_inf/inf_types.h"

[[nodiscard]] int32_t ExecuteCore(InfCursor* cur) noexcept;
[[nodiscard]] int32_t OpenSelect(InfCursor* cur, uint16_t row) noexcept;
// Binds parameter row `row` into the input area (host variables and conversions).
[[nodiscard]] int32_t BindParams(InfCursor* cur, uint32_t row) noexcept;
[[nodiscard]] int32_t AllocInputSqlda(InfCursor* cur) noexcept;
[[nodiscard]] int32_t MergeHiddenParams(InfCursor* cur) noexcept;
[[nodiscard]] int32_t MergeHiddenParamTypes(InfCursor* cur) noexcept;
[[nodiscard]] int32_t MergeHiddenParamInfo(InfCursor* cur) noexcept;
// Inserts the hidden literals as columns of ds, holding their value in every row.
[[nodiscard]] int32_t InsertHiddenParamValues(Dataset* ds, const InfHiddenParam* hidden,
                                              int32_t count) noexcept;
void ConvertParams(InfCursor* cur) noexcept;
// The application's number of the parameter that column c of the parameter Dataset
// holds: hidden BYTE and TEXT literals before it (when merged in, hiddenIn) are none of
// the application's, and the return marker of "{? = call}" has no column.
int InfAppParamNumber(const InfCursor* cur, int c, bool hiddenIn) noexcept;
// Records the refusal of parameter `param`'s text for a NUL inside it (22018).
void InfRefuseInnerNul(InfCursor* cur, int param) noexcept;
void DecimalParamsAsText(InfCursor* cur) noexcept;
// Turns the text bound for each parameter declared numeric into that number (ERR_CAST_CHAR
// for text that is none, ERR_NUMERIC_RANGE beyond the declared type), a number bound
// for one declared as text into its text, and a double bound for one declared REAL into
// a REAL (ERR_NUMERIC_RANGE beyond REAL's range).
[[nodiscard]] int32_t NumericTextParams(InfCursor* cur) noexcept;
// Locale-independent "%*.*f": the value with `scale` decimals, right-aligned in `width`.
std::string FormatFixed(double v, int width, int scale);
