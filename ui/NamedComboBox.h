#pragma once

// On Linux Qt names an editable combo box by the text it holds, so a screen
// reader announces the level box as "Nivel 3 Bonus" rather than as "Level".
// Once installed, every editable combo box is named like any other control,
// by its accessible name or its label, and still gives its text as its value.
void nameEditableComboBoxesByTheirLabels();
