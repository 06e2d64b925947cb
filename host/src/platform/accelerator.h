#pragma once
// Accelerator notation ("CommandOrControl+Right": modifiers and one key joined by "+") and its
// GTK form ("<Control>Right"), as the global shortcuts are registered with the window system.

#include <string>
#include <string_view>

namespace halvex {

// Converts an accelerator to the GTK accelerator form. Modifier and key names are matched without
// regard to letter case; the result is canonical (modifiers always in the order Control, Shift,
// Alt, Super), so two spellings of one key combination give the same text. Throws
// std::invalid_argument with a one-sentence reason when the text is not a valid accelerator.
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace halvex
