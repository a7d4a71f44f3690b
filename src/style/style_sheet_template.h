#pragma once

namespace QorStyle {

// The application style sheet with colour placeholders, UTF-8.
extern const char* const styleSheetTemplate;

} // namespace QorStyle
