// Reading the Report's lines and comparing their results: the sort by total,
// the spread between repeated results and the clean-up live in the Workbench;
// these are the pieces they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "harness/workbench.h"
#include "platform/errors.h"

namespace morvane {

// Only the first characters of a result take part in the spread analysis.
inline constexpr size_t SPREADVALUELENGTH = 5;
// Spreads (in percent) above these turn the indicator yellow and red.
inline constexpr double SPREADWARNINGPERCENT = 1.0;
inline constexpr double SPREADALARMPERCENT = 3.0;

inline constexpr TColor clGreen = RGB(0, 128, 0);
inline constexpr TColor clYellow = RGB(255, 255, 0);
inline constexpr TColor clRed = RGB(255, 0, 0);

// A text that is not a number where one was expected.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The 1-based position of the first Chr in Str; 0 when there is none.
int32_t CharPos(char Chr, std::string_view Str) noexcept;

// The user's decimal separator (LC_NUMERIC of the current C locale), "." when
// the locale names none.
std::string DecimalSeparator();

// A decimal number: optional sign, digits with an optional fraction after
// separator, optional exponent; blanks around it are ignored. Anything else,
// and a value beyond the range of double, fails.
bool TryStrToFloat(std::string_view text, double& value, std::string_view separator);
bool TryStrToFloat(std::string_view text, double& value);
// The same, raising EConvertError for a text that does not convert.
double StrToFloat(std::string_view text);

// value in fixed notation with one decimal after separator ("2.5", "181.0").
std::string FloatToStrF1(double value, std::string_view separator);
std::string FloatToStrF1(double value);

}  // namespace morvane
