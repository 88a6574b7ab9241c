#pragma once
// The fixed words of the Style editor and its preview: each allowance's switch title and detail, the label of
// each reason a polish fell back, and the hint naming the allowance that would have let the model do it.

#include "model/PolishFallbackReason.h"
#include "model/StyleAllowance.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace parlane {

std::string_view allowanceTitle(StyleAllowance allowance);
std::string_view allowanceDetail(StyleAllowance allowance);

// "THE OUTPUT CHANGED LANGUAGE" and the like, upper case.
std::string_view fallbackReasonLabel(PolishFallbackReason reason);
// The same words as a sentence: "The model returned nothing."
std::string fallbackReasonSentence(PolishFallbackReason reason);

// "“TRANSLATE INTO ANOTHER LANGUAGE” WOULD HAVE ALLOWED THIS" when the reason is one an allowance would have
// permitted and `allowed` lacks it; absent otherwise.
std::optional<std::string> allowanceHint(PolishFallbackReason reason, const std::set<StyleAllowance>& allowed);

} // namespace parlane
