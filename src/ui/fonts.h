// Close Linux substitutes for the font families that the forms name (Tahoma, Arial, ...).
#pragma once

// Registers the substitutes with QFont; call once after the QApplication exists (idempotent).
void installFontSubstitutes();
