// Keeps right-to-left class-field editors against the right edge of their scroll box when the
// box changes width: the editors are placed by hand for the box's width when they are built,
// which for a window built before it is shown is not yet its final width.
#pragma once

class QScrollArea;

void followBoxWidth(QScrollArea *box);
