// File, Open and File, Save: what an image shows, the eight bytes Save writes
// and nothing else, what each refusal says and leaves, and the message box
// that says it.

#include "Form1Harness.h"
#include "WindowTestMain.h"

#include <QTest>
#include <QtWidgets>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fstream>

using namespace testimage;
namespace fs = std::filesystem;

namespace {

// What a modal message box showed. whatTheBoxShowed reads it as soon as it is
// up and closes every modal dialog, whatever it is, so the checks run after the
// box's event loop has returned: a failed check fails the test instead of
// leaving it waiting in that loop.
struct ShownBox {
    // Stays false when no modal widget came up or when it was some other dialog, so a caller
    // checks this before it trusts the other fields.
    bool wasMessageBox = false;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int width = 0;
};

// showModal is expected to block in its own event loop. The timer is started first and fires
// inside that loop, reads the box and ends the loop, and only then does showModal return with
// shown filled in.
template <typename ShowModal>
ShownBox whatTheBoxShowed(ShowModal showModal)
{
    // Declared before the timer, so it outlives the timer whose handler writes to it by reference.
    ShownBox shown;
    QTimer closer;  // repeats until the box is up, and closes whatever else came up too
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The label is looked up by the object name Qt gives it, so the text is what the
                // box displays. If no such label is found the text stays empty and the caller's
                // comparison fails.
                shown.wasMessageBox = true;
                if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                    shown.text = label->text();
                shown.format = box->textFormat();
                shown.width = box->width();
            }
            // reject() ends the exec() loop of a dialog. A modal widget that is not a dialog has
            // no reject(), so it is closed instead.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    // With a zero interval the timer fires each time the event loop has nothing else to do, so the
    // box is read without a guessed delay.
    closer.start(0);
    showModal();
    return shown;
}

}  // namespace

// Each test builds its own images and its own window, so no state passes from one to the next. A
// slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// per row.
class Form1FilesTest : public QObject {
    Q_OBJECT

private slots:
    void openShowsWhatTheImageHolds_data();
    void openShowsWhatTheImageHolds();
    void incorrectImageWarnsAndKeepsThePreviousLevel();
    void levelOutsideTheListIsReported();
    void unrecognisedLivesByteKeepsTheRadioButtons();
    void cancelRightAfterStartShowsTheEmptyRecord();
    void cancelAfterAnOpenClosesTheImage();
    void refusedOpenLeavesNoImageOpen_data();
    void refusedOpenLeavesNoImageOpen();
    void saveWritesExactlyTheCellsOfTheFiveSettings();
    void saveKeepsAnUnrecognisedLivesByte();
    void saveInstallsTheHookOverAnIncorrectImage();
    void savingAnotherLevelChangesOnlyTheStartLevel();
    void saveReadsTextsByTheNumberRule();
    void saveRefusesAndWritesNothing_data();
    void saveRefusesAndWritesNothing();
    void saveWithNoImageOpenWritesNothing();
    void saveToAFileReplacedSinceOpenWritesNothing();
    void opensAndSavesANonAsciiPath();
    void opensAndSavesAPathLongerThanWindowsMaxPath();
    void reportsANameWithAnUnpairedSurrogate();
    void messageBoxShowsTheTextAsItIs();
    void runsUnderTheLocaleAskedFor();
};

void Form1FilesTest::openShowsWhatTheImageHolds_data()
{
    // The first four columns are bytes put into the image, the other four are what the window must
    // show for them. An index of -1 means that no level is selected.
    QTest::addColumn<int>("hookSite");
    QTest::addColumn<int>("vectorOpcode");
    QTest::addColumn<int>("startLevel");
    QTest::addColumn<int>("livesDecrement");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedLevelText");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("no");

    // With 0xAF at the hook site and 0x00 at the vector the level byte is ignored: it holds 0x11,
    // yet the first level is shown. Lives byte 0x35 reads as No.
    QTest::newRow("pristine") << 0xAF << 0x00 << 0x11 << 0x35 << 0 << "Nivel 1 Part 1" << false << true;
    // With 0xFF at the hook site the level byte is the index in the list. Each Nivel fills three
    // entries, so 13 = 4 * 3 + 1 is the second entry of Nivel 5.
    QTest::newRow("hooked at level 13") << 0xFF << 0x3E << 13 << 0x00 << 13 << "Nivel 5 Part 2" << true << false;
    QTest::newRow("hooked, routine bytes not checked") << 0xFF << 0x00 << 5 << 0x35 << 5 << "Nivel 2 Bonus"
                                                       << false << true;
    // The level byte 3 is not used here. The combo box keeps its starting state, no selection and
    // the text "Level", while the lives byte is still read and gives Yes.
    QTest::newRow("unrecognised: nothing said, level kept") << 0x12 << 0x00 << 3 << 0x00 << -1 << "Level" << true
                                                            << false;
}

void Form1FilesTest::openShowsWhatTheImageHolds()
{
    QFETCH(int, hookSite);
    QFETCH(int, vectorOpcode);
    QFETCH(int, startLevel);
    QFETCH(int, livesDecrement);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedLevelText);
    QFETCH(bool, yes);
    QFETCH(bool, no);

    // Three different numbers show up any mix-up between the text boxes, and 250 would come out as
    // -6 if the byte were read as signed.
    Image image(imageWith(hookSite, vectorOpcode, startLevel, livesDecrement, 12, 7, 250));
    const Bytes before = image.bytes();
    Form1Harness h;
    h.open(image.path);

    QVERIFY(h.messages.isEmpty());
    QVERIFY(h.window.rom().isOpen());
    QCOMPARE(h.combo()->currentIndex(), expectedIndex);
    QCOMPARE(h.combo()->currentText(), expectedLevelText);
    QCOMPARE(h.texts(), QStringList({"12", "7", "250"}));
    QCOMPARE(h.yes()->isChecked(), yes);
    QCOMPARE(h.no()->isChecked(), no);
    // Opening only reads: the file must be byte for byte what it was before.
    QVERIFY(image.bytes() == before);
}

// A failed check of the hook bytes is a warning, not a refusal: the image stays open and its other
// settings are shown, but the level is left alone.
void Form1FilesTest::incorrectImageWarnsAndKeepsThePreviousLevel()
{
    Image hooked(imageWith(0xFF, 0x3E, 5));
    // 0xAF at the hook site with 0x01 at the vector is the incorrect pair; the same site byte with
    // 0x00 is accepted. Level byte 9 differs from the 5 shown before, so showing it by mistake
    // would be noticed.
    Image incorrect(imageWith(0xAF, 0x01, 9, 0x00, 9, 8, 7));
    Form1Harness h;
    h.open(hooked.path);
    QCOMPARE(h.combo()->currentIndex(), 5);

    h.open(incorrect.path);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].icon, QMessageBox::NoIcon);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text, QStringLiteral("Rom Incorrecto"));
    QCOMPARE(h.combo()->currentIndex(), 5);
    QCOMPARE(h.texts(), QStringList({"9", "8", "7"}));
    QVERIFY(h.yes()->isChecked());
    QVERIFY(h.window.rom().isOpen());
}

void Form1FilesTest::levelOutsideTheListIsReported()
{
    Image previous(imageWith(0xFF, 0x3E, 5));
    // Characters that rich text or a chained arg() would change stay as they
    // are (Windows allows no "<" or ">" in a name).
#ifdef Q_OS_WIN
    Image image(imageWith(0xFF, 0x3E, 23, 0x00, 6, 5, 4), "Morvane%2C%20hack &lt;i&gt;& fix.gb");
#else
    Image image(imageWith(0xFF, 0x3E, 23, 0x00, 6, 5, 4), "Morvane%2C%20hack <i>& fix.gb");
#endif
    // An image with level 5 is opened first, so that the cleared selection checked below cannot be
    // just the state the window started in.
    Form1Harness h;
    h.open(previous.path);
    h.open(image.path);

    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    // The path goes in through a single arg() call, so a "%2" inside the file name is not taken
    // for another placeholder.
    QCOMPARE(h.messages[0].text,
             QStringLiteral("\"%1\" starts a new game in a level that is not in the list (its level byte is 23; "
                            "the list runs from \"Nivel 1 Part 1\" to \"Nivel 6 Part 2\"). Choose a level in the "
                            "list before saving.")
                 .arg(shownPath(image.path)));
    // Unlike the incorrect image, which keeps the previous level, an index past the end of the
    // list clears the selection. The last entry is 16, Nivel 6 Part 2, so 23 has nothing to show.
    QCOMPARE(h.combo()->currentIndex(), -1);
    QCOMPARE(h.texts(), QStringList({"6", "5", "4"}));
    QVERIFY(h.yes()->isChecked());

    // With no level selected Save must refuse, so the 23 stays in the file until a level is
    // chosen.
    h.save();
    QCOMPARE(h.messages.size(), 2);
    QCOMPARE(h.messages[1].text, QStringLiteral("Nothing was written: no start level is selected. Choose a level "
                                                "in the list, then save again."));
    QVERIFY(image.bytes() == imageWith(0xFF, 0x3E, 23, 0x00, 6, 5, 4));
}

// 0x42 is neither of the two values the radio buttons stand for, so they keep what the image
// before it set.
void Form1FilesTest::unrecognisedLivesByteKeepsTheRadioButtons()
{
    Image withYes(imageWith(0xAF, 0x00, 0, 0x00));
    Image with42(imageWith(0xAF, 0x00, 0, 0x42));
    Form1Harness h;
    h.open(withYes.path);
    QVERIFY(h.yes()->isChecked());

    h.open(with42.path);
    QVERIFY(h.yes()->isChecked());
    QVERIFY(!h.no()->isChecked());
    // The record holds the byte as read, even though the radio buttons show something else.
    QCOMPARE(h.window.record().livesDecrement, 0x42);

    h.save();
    QVERIFY(h.messages.isEmpty());
    // Yes, carried over from the first image, counts as the choice at Save, so 0x00 replaces 0x42.
    // With neither button checked the byte is kept, as saveKeepsAnUnrecognisedLivesByte shows.
    QCOMPARE(with42.bytes().at(0x696A), 0x00);
}

// Cancelling still refreshes the window from the record, which is empty here: zeros in the text
// boxes and Yes checked, while the level stays unselected.
void Form1FilesTest::cancelRightAfterStartShowsTheEmptyRecord()
{
    Form1Harness h;
    h.cancelOpen();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(h.texts(), QStringList({"0", "0", "0"}));
    QVERIFY(h.yes()->isChecked());
    QVERIFY(!h.no()->isChecked());
    QCOMPARE(h.combo()->currentIndex(), -1);
    QCOMPARE(h.combo()->currentText(), QStringLiteral("Level"));
    QVERIFY(!h.window.rom().isOpen());
}

void Form1FilesTest::cancelAfterAnOpenClosesTheImage()
{
    Image image(imageWith(0xFF, 0x3E, 2, 0x35, 3, 4, 5));
    const Bytes before = image.bytes();
    Form1Harness h;
    h.open(image.path);
    // Edits that are never saved: the 9 and the Yes must both be gone after the cancel.
    h.type(h.edit("Text1"), QStringLiteral("9"));
    h.yes()->click();

    h.cancelOpen();
    QVERIFY(!h.window.rom().isOpen());
    // The fields are filled again from the record of the last image, so Text1 goes from 9 back to
    // 3 and the radio button back to No, although that image is now closed.
    QCOMPARE(h.texts(), QStringList({"3", "4", "5"}));
    QVERIFY(h.no()->isChecked());
    QCOMPARE(h.combo()->currentIndex(), 2);

    // The window still shows a full set of values, so only the closed image can make Save refuse.
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].text.startsWith(QStringLiteral("Nothing was written: no image is open.")));
    QVERIFY(image.bytes() == before);
}

void Form1FilesTest::refusedOpenLeavesNoImageOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
    QTest::newRow("missing") << "missing [b]%2&amp;.gb" << "The system cannot find the file specified";
    QTest::newRow("too short") << "short.gb" << "holds 26986 bytes, too few";
    QTest::newRow("folder") << "folder.gb" << "Is a folder";
#else
    QTest::newRow("missing") << "missing <b>%2&amp;.gb" << "No such file or directory";
    // 26986 is 0x696A, the offset of the lives byte. A file of that size ends at 0x6969, one byte
    // short of the last cell the window needs.
    QTest::newRow("too short") << "short.gb" << "holds 26986 bytes, too few";
    QTest::newRow("folder") << "folder.gb" << "Is a directory";
#endif
}

void Form1FilesTest::refusedOpenLeavesNoImageOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    // A good image is opened before the refused one, to prove that the refusal also closes it and
    // that a later Save cannot land in it.
    Image good(imageWith(0xFF, 0x3E, 4));
    write(good.dir / "short.gb", filler(26986));
    fs::create_directory(good.dir / "folder.gb");
    const fs::path path = good.dir.path() / nameOnDisk(name);
    // Noted before the open, so the check below can tell that a refused open neither creates the
    // missing file nor removes one that exists.
    const bool existed = fs::exists(path);

    Form1Harness h;
    h.open(good.path);
    h.open(path);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QVERIFY2(h.messages[0].text.contains(shownPath(path)), qPrintable(h.messages[0].text));
    QVERIFY2(h.messages[0].text.contains(reason), qPrintable(h.messages[0].text));
    QVERIFY2(h.messages[0].text.contains(QStringLiteral("No image is open now")), qPrintable(h.messages[0].text));
    QVERIFY(!h.window.rom().isOpen());
    QCOMPARE(fs::exists(path), existed);

    h.save();
    QCOMPARE(h.messages.size(), 2);
    // The save above must not reach the image that was open before the refusal.
    QVERIFY(good.bytes() == imageWith(0xFF, 0x3E, 4));
}

void Form1FilesTest::saveWritesExactlyTheCellsOfTheFiveSettings()
{
    // The level, lives and text values all differ from those saved below, so each of these cells
    // has to change to pass.
    Image image(imageWith(0xAF, 0x00, 0x11, 0x35, 1, 1, 1));
    const Bytes before = image.bytes();
    Form1Harness h;
    h.open(image.path);
    // This entry has index 8, the third entry of the third Nivel: 2 * 3 + 2. That is the 0x08
    // expected at 0x39.
    h.combo()->setCurrentIndex(h.combo()->findText(QStringLiteral("Nivel 3 Bonus")));
    h.type(h.edit("Text1"), QStringLiteral("5"));
    h.type(h.edit("Text2"), QStringLiteral("3"));
    h.type(h.edit("Text3"), QStringLiteral("2"));
    h.yes()->click();
    h.save();

    QVERIFY(h.messages.isEmpty());
    QVERIFY(h.window.rom().isOpen());
    const Bytes after = image.bytes();
    // The full list of changed offsets is compared, so one write too many fails as surely as one
    // too few. 0x3BA and 0x38 to 0x3A are the hook with its level, 0x53D5, 0x53D0 and 0x21CF are
    // Text1 to Text3, and 0x696A is the lives byte.
    QCOMPARE(differences(before, after), (std::vector<std::int64_t>{0x38, 0x39, 0x3A, 0x3BA, 0x21CF, 0x53D0, 0x53D5, 0x696A}));
    const std::map<std::int64_t, std::uint8_t> expected{{0x3BA, 0xFF}, {0x38, 0x3E},   {0x39, 0x08},
                                                        {0x3A, 0xC9},  {0x53D5, 0x05}, {0x53D0, 0x03},
                                                        {0x21CF, 0x02}, {0x696A, 0x00}};
    for (const auto& [offset, value] : expected)
        QCOMPARE(after.at(offset), value);

    // Opened again, the image shows what was saved.
    Form1Harness again;
    // The first window still has the image open, so this also needs two windows to be able to hold
    // the same file.
    again.open(image.path);
    QCOMPARE(again.combo()->currentText(), QStringLiteral("Nivel 3 Bonus"));
    QCOMPARE(again.texts(), QStringList({"5", "3", "2"}));
    QVERIFY(again.yes()->isChecked());
}

void Form1FilesTest::saveKeepsAnUnrecognisedLivesByte()
{
    Image image(imageWith(0xAF, 0x00, 0, 0x42));
    Form1Harness h;
    h.open(image.path);
    // In a new window no earlier image has set a radio button, so neither is checked, and Save
    // then has no choice to write over 0x42.
    QVERIFY(!h.yes()->isChecked() && !h.no()->isChecked());
    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(image.bytes().at(0x696A), 0x42);
}

void Form1FilesTest::saveInstallsTheHookOverAnIncorrectImage()
{
    Image image(imageWith(0xAF, 0x01, 0x02));
    Form1Harness h;
    h.open(image.path);
    QCOMPARE(h.messages.size(), 1);
    // The incorrect image left no level selected in this new window, and Save refuses without one.
    // 16 is the last entry of the list.
    h.combo()->setCurrentIndex(16);
    h.save();
    // Still only the warning from Open: Save neither repeats it nor refuses because of the bytes
    // that caused it.
    QCOMPARE(h.messages.size(), 1);
    const Bytes after = image.bytes();
    QCOMPARE(after.at(0x3BA), 0xFF);
    QCOMPARE(after.at(0x38), 0x3E);
    QCOMPARE(after.at(0x39), 16);
    QCOMPARE(after.at(0x3A), 0xC9);
}

void Form1FilesTest::savingAnotherLevelChangesOnlyTheStartLevel()
{
    Image image(imageWith(0xAF, 0x00, 0));
    Form1Harness h;
    h.open(image.path);
    h.combo()->setCurrentIndex(4);
    h.save();
    // Taken after the first save, which already installed the hook, so the comparison below sees
    // only what the later saves change.
    const Bytes first = image.bytes();
    h.combo()->setCurrentIndex(11);
    h.save();
    // Saving again with nothing changed must leave the file as it is.
    h.save();
    QCOMPARE(differences(first, image.bytes()), std::vector<std::int64_t>{0x39});
    QCOMPARE(image.bytes().at(0x39), 11);
}

// A text is read as far as its leading digits go: "7a" gives 7, while an empty text and "." give
// 0. None of them is an error.
void Form1FilesTest::saveReadsTextsByTheNumberRule()
{
    // The cells start at 9, so the zeros expected below must really have been written.
    Image image(imageWith(0xAF, 0x00, 0, 0x35, 9, 9, 9));
    Form1Harness h;
    h.open(image.path);
    h.type(h.edit("Text1"), QStringLiteral("7a"));
    h.type(h.edit("Text2"), QString());
    h.type(h.edit("Text3"), QStringLiteral("."));
    h.save();
    QVERIFY(h.messages.isEmpty());
    const Bytes after = image.bytes();
    QCOMPARE(after.at(0x53D5), 7);
    QCOMPARE(after.at(0x53D0), 0);
    QCOMPARE(after.at(0x21CF), 0);
    // After a successful save the record holds the numbers written, not the ones read at Open.
    QCOMPARE(h.window.record().livesInGame, 7);
}

void Form1FilesTest::saveRefusesAndWritesNothing_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text3");
    QTest::addColumn<QString>("typedLevel");
    QTest::addColumn<QString>("expected");
    // The level from the image is still selected in this row, so the text box is the only reason
    // to refuse.
    QTest::newRow("negative lives")
        << "-1" << "2" << ""
        << "Nothing was written: \"Lives in game\" holds \"-1\", which is not a number from 0 to 255. Type a number "
           "from 0 to 255, then save again.";
    // The typed text is the exact name of an entry and is still refused: a level counts only when
    // it is picked from the list.
    QTest::newRow("level typed, not picked")
        << "3" << "2" << "Nivel 2 Bonus"
        << "Nothing was written: no start level is selected. Choose a level in the list, then save again.";
}

void Form1FilesTest::saveRefusesAndWritesNothing()
{
    QFETCH(QString, text1);
    QFETCH(QString, text3);
    QFETCH(QString, typedLevel);
    QFETCH(QString, expected);

    Image image(imageWith(0xFF, 0x3E, 6, 0x35, 200, 4, 5));
    const Bytes before = image.bytes();
    Form1Harness h;
    h.open(image.path);
    const PatchRecord recordBefore = h.window.record();

    h.type(h.edit("Text1"), text1);
    h.type(h.edit("Text3"), text3);
    // An empty column leaves the level from the image selected. Otherwise the old text is selected
    // first, so that the typed keys replace it instead of adding to it.
    if (!typedLevel.isEmpty()) {
        h.combo()->lineEdit()->setFocus();
        h.combo()->lineEdit()->selectAll();
        QTest::keyClicks(h.combo()->lineEdit(), typedLevel);
    }
    // The image holds 0x35, so this is one more pending change. A Save that wrote some cells
    // before it found the bad one would fail the byte comparison.
    h.yes()->click();
    h.save();

    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text, expected);
    QVERIFY(image.bytes() == before);
    // A refusal must leave the record alone too, or the window would believe in values the file
    // does not hold.
    QCOMPARE(h.window.record(), recordBefore);
}

void Form1FilesTest::saveWithNoImageOpenWritesNothing()
{
    Form1Harness h;
    h.combo()->setCurrentIndex(3);
    h.type(h.edit("Text1"), QStringLiteral("5"));
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text, QStringLiteral("Nothing was written: no image is open. Choose File, Open to open "
                                                "an image, then save."));
    // The level and the typed 5 are only in the controls; the refused save must not take them into
    // the record.
    QCOMPARE(h.window.record(), PatchRecord{});
}

// Another program saved a new copy in the image's place after Open: Save must
// not write into the old file, now under another name, and report success.
void Form1FilesTest::saveToAFileReplacedSinceOpenWritesNothing()
{
    Image image(imageWith(0xAF, 0x00, 0));
    Form1Harness h;
    h.open(image.path);
    QVERIFY(h.messages.isEmpty());

    // The open image renamed away, then the copy into its place, as a program
    // that saves through a new file does. On Windows the image may be renamed
    // while the window holds it, as it is opened sharing delete; renaming the
    // copy over it, Wine refuses.
    const Bytes copy = imageWith(0xAF, 0x00, 0, 0x35, 7, 7, 7);
    write(image.dir / "copy.gb", copy);
    fs::rename(image.path, image.dir / "old.gb");
    fs::rename(image.dir / "copy.gb", image.path);
    h.combo()->setCurrentIndex(4);
    h.save();

    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QVERIFY2(h.messages[0].text.startsWith(QStringLiteral("\"%1\" was replaced, moved or removed since it was opened")
                                               .arg(shownPath(image.path))),
             qPrintable(h.messages[0].text));
    // The copy now under the opened name must be untouched, since the window never read it.
    QVERIFY(image.bytes() == copy);
    // Unlike a refused open, a refused save does not close the image.
    QVERIFY(h.window.rom().isOpen());

    // Opening it again, as the message says, saves into the new file.
    h.open(image.path);
    // Opening the copy shows its own level, index 0, so the level has to be chosen again.
    h.combo()->setCurrentIndex(4);
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(image.bytes().at(0x39), 4);
    // The 7 came from the copy, which proves that the window now works on the new file and not on
    // its old record.
    QCOMPARE(image.bytes().at(0x53D5), 7);
}

void Form1FilesTest::opensAndSavesANonAsciiPath()
{
    // The "a" is written as \x61 because a hex escape takes in every hex digit that follows:
    // "\x91" and a plain "a" would be read as one escape.
    Image image(imageWith(0xAF, 0x00, 0), "\xC3\x91\x61nd\xC3\xBA.gb");  // "Ñandú.gb"
    Form1Harness h;
    h.open(image.path);
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(h.combo()->currentIndex(), 0);
    h.combo()->setCurrentIndex(7);
    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(image.bytes().at(0x39), 7);
}

// Deep in a folder tree: over 300 characters, longer than the 260 Windows
// takes without its extended \\?\ form (Wine takes it either way; the form the
// file layer makes is checked by WindowsPathTest in the core's tests). Messages
// show the whole path, in the system's own form.
void Form1FilesTest::opensAndSavesAPathLongerThanWindowsMaxPath()
{
    TempDir dir;
    const fs::path folder = dir.deepFolder();
    const fs::path path = folder / "game.gb";
    // Guards the test itself: with a shorter path the checks below would pass without showing
    // anything about long ones.
    QVERIFY(dialogPath(path).size() > 300);
    write(path, imageWith(0xAF, 0x00, 0));

    Form1Harness h;
    h.open(path);
    QVERIFY(h.messages.isEmpty());
    QVERIFY(h.window.rom().isOpen());
    h.combo()->setCurrentIndex(9);
    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(read(path).at(0x39), 9);

    h.open(folder / "missing.gb");
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages[0].text.startsWith(QStringLiteral("Cannot open \"%1\": ").arg(shownPath(folder / "missing.gb"))),
             qPrintable(h.messages[0].text));
}

// NTFS takes a name with a UTF-16 surrogate that has no pair, which has no
// UTF-8 form: the window reports it, with U+FFFD in its place, and goes on.
void Form1FilesTest::reportsANameWithAnUnpairedSurrogate()
{
#ifndef Q_OS_WIN
    QSKIP("file names are bytes on this system, with no UTF-16 surrogates");
#else
    Image good(imageWith(0xFF, 0x3E, 4));
    // 0xD800 is the first half of a surrogate pair, and the space after it cannot be the second
    // half, so it stays unpaired.
    const QString name = QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate.gb");
    const fs::path path = good.dir.path() / nameOnDisk(name);
    // A short file, where the system can name it: either way the message quotes the name.
    std::ofstream(path, std::ios::binary) << "too short";

    Form1Harness h;
    h.open(good.path);
    h.answers = {dialogPath(path)};
    h.child<QAction>("abrir")->trigger();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    // The closing quote belongs to the expected text, so the name must be shown to its end with
    // just one U+FFFD in place of the surrogate.
    const QString shown =
        QDir::toNativeSeparators(dialogPath(good.dir.path())) + QStringLiteral(u"\\lone \uFFFD surrogate.gb\"");
    QVERIFY2(h.messages[0].text.contains(shown), qPrintable(h.messages[0].text));
    QVERIFY2(h.messages[0].text.contains(QStringLiteral("No image is open now")), qPrintable(h.messages[0].text));
    QVERIFY(!h.window.rom().isOpen());

    // The window goes on as before.
    h.open(good.path);
    // The count is still one, so the good image opened without a message.
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.combo()->currentIndex(), 4);
#endif
}

// The real message box: the text as plain text, whatever the file is called,
// and wide enough for a window manager to show the title beside its buttons.
void Form1FilesTest::messageBoxShowsTheTextAsItIs()
{
    // The tag, the "&" and the "%2" would each come out differently if the text were taken as rich
    // text, a mnemonic or a format string.
    const QString text = QStringLiteral("Cannot open \"/tmp/Morvane <i>hack & fix%2.gb\": Permission denied.");
    QWidget parent;
    const ShownBox warning =
        whatTheBoxShowed([&] { showMessageBox(&parent, QMessageBox::Warning, QStringLiteral("Error"), text); });
    QVERIFY(warning.wasMessageBox);
    QCOMPARE(warning.text, text);
    QCOMPARE(warning.format, Qt::PlainText);

    const ShownBox plain = whatTheBoxShowed(
        [&] { showMessageBox(&parent, QMessageBox::NoIcon, QStringLiteral("Error"), QStringLiteral("Rom Incorrecto")); });
    QVERIFY(plain.wasMessageBox);
    // The short text is used here because a long one would make the box wide enough by itself.
    QVERIFY2(plain.width >= 200, qPrintable(QString::number(plain.width)));
}

// These tests run a second time under a German locale, where the system's own
// texts are German; the messages checked above must still read in English.
// This makes sure that locale really was in force.
void Form1FilesTest::runsUnderTheLocaleAskedFor()
{
    const QByteArray locale = qgetenv("MORVANE_TEST_LOCALE");
    // In the ordinary run the variable is not set and there is no locale to check.
    if (locale.isEmpty())
        QSKIP("runs only in the run under another locale");
#ifdef LC_MESSAGES
    // With a null second argument setlocale only reports the current locale and changes nothing.
    // LC_MESSAGES is not part of standard C, hence the #ifdef.
    QCOMPARE(QByteArray(std::setlocale(LC_MESSAGES, nullptr)), locale);
#endif
    // The locale name alone does not prove that translated texts are installed. If strerror still
    // answers in English, the second run would repeat the first, so it fails here.
    QVERIFY2(QByteArray(std::strerror(ENOENT)) != "No such file or directory", std::strerror(ENOENT));
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output has to be
// included below, after the class.
WINDOW_TEST_MAIN(Form1FilesTest)
#include "Form1FilesTest.moc"
