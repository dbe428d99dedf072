/*
 * Tests the headless window and message platform. Controls are looked up by name without regard to
 * case. Properties are checked against the control's kind, and an unsupported or read-only
 * property raises a VbError. Each live window has a handle in a registry, and the handle stops
 * resolving when the window is destroyed. Message boxes record every request and answer it with
 * the unattended answer for their buttons, unless an answer was queued or the caller gave its own.
 */
#include "ui/headless.h"

#include <gtest/gtest.h>

#include "runtime/vb_error.h"

namespace corwin::ui {
namespace {

TEST(HeadlessWindow, FindsControlsByNameWithoutRegardToCase) {
    headless::HeadlessWindow w("FrmPrueba");
    w.add("TxtFecha", "TextBox");
    w.add("LblTitulo", "Label");
    // Lookup folds case, so "txtfecha" and "TXTFECHA" both find the control added as "TxtFecha",
    // and its name property keeps the spelling it was added with.
    ASSERT_NE(w.control("txtfecha"), nullptr);
    EXPECT_EQ(w.control("TXTFECHA")->kind(), "TextBox");
    EXPECT_EQ(w.control("Missing"), nullptr);
    EXPECT_EQ(w.controls().size(), 2u);
    EXPECT_EQ(w.control("lbltitulo")->property("name"), Variant("LblTitulo"));
}

TEST(HeadlessWindow, PropertiesFollowTheControlKind) {
    headless::HeadlessWindow w("Frm");
    auto text = w.add("Txt1", "TextBox");
    auto label = w.add("Lbl1", "Label");
    text->setProperty("text", Variant("15/03/2000"));
    EXPECT_EQ(text->property("Text"), Variant("15/03/2000"));
    label->setProperty("Caption", Variant("Hola"));
    EXPECT_TRUE(label->hasProperty("CAPTION"));
    // A Label has Caption but no Text, so setting Text on it must throw ObjectDoesntSupportMember
    // rather than add the property.
    EXPECT_FALSE(label->hasProperty("Text"));
    try {
        label->setProperty("Text", Variant("x"));
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::ObjectDoesntSupportMember);
    }
    w.setProperty("Height", Variant(1200.0));
    EXPECT_EQ(w.property("height"), Variant(1200.0));
}

TEST(WindowHandles, EachWindowHasItsOwnReadOnlyHandleUntilItCloses) {
    std::int32_t gone = 0;
    {
        headless::HeadlessWindow a("FrmA");
        headless::HeadlessWindow b("FrmB");
        const std::int32_t ha = a.property("hWnd").asLong();
        EXPECT_GT(ha, 0);
        EXPECT_NE(ha, b.property("HWND").asLong());
        // windowByHandle maps a handle back to the window object that owns it, whether the handle
        // came from the hWnd property or from handle().
        EXPECT_EQ(windowByHandle(ha), &a);
        EXPECT_EQ(windowByHandle(b.handle()), &b);
        try {
            a.setProperty("hWnd", Variant(std::int32_t{7}));
            FAIL();
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::ReadOnlyProperty);
        }
        gone = ha;
    }
    // Both windows were destroyed at the end of the block, so their handles no longer resolve, and
    // 0 never names a window.
    EXPECT_EQ(windowByHandle(gone), nullptr);
    EXPECT_EQ(windowByHandle(0), nullptr);
}

TEST(HeadlessMessages, RecordedWithTheUnattendedAnswer) {
    auto p = headless::install();
    // With nothing queued, a YesNo box gets No and an OK box gets OK.
    EXPECT_EQ(messageBox("¿Seguro?", Buttons::YesNo, Icon::Question, "Pregunta"), Answer::No);
    EXPECT_EQ(messageBox("Listo", Buttons::OK, Icon::Information, "Aviso"), Answer::OK);
    // A queued answer is used once: the first YesNo box below gets Yes, and the next falls back to
    // No.
    p->queueAnswer(Answer::Yes);
    EXPECT_EQ(messageBox("Otra", Buttons::YesNo, Icon::Critical, "T"), Answer::Yes);
    EXPECT_EQ(messageBox("Otra", Buttons::YesNo, Icon::Critical, "T"), Answer::No);
    // The recording holds all four boxes, including the one answered from the queue.
    ASSERT_EQ(p->shown().size(), 4u);
    EXPECT_EQ(p->shown()[0].text, "¿Seguro?");
    EXPECT_EQ(p->shown()[0].title, "Pregunta");
    EXPECT_EQ(p->shown()[1].icon, Icon::Information);
    EXPECT_EQ(p->shown()[2].buttons, Buttons::YesNo);
    processEvents();  // headless: nothing pending, nothing happens
}

// Nobody there never goes ahead: a question answers No, or Cancel where it
// is offered beside Yes and No; a caller's own unattended answer wins.
TEST(HeadlessMessages, TheUnattendedAnswerOfEveryButtonSet) {
    struct Case {
        Buttons buttons;
        Answer answer;
    };
    for (const Case& c :
         {Case{Buttons::OK, Answer::OK}, Case{Buttons::OKCancel, Answer::OK},
          Case{Buttons::AbortRetryIgnore, Answer::Abort},
          Case{Buttons::YesNoCancel, Answer::Cancel}, Case{Buttons::YesNo, Answer::No},
          Case{Buttons::RetryCancel, Answer::Retry}}) {
        SCOPED_TRACE(static_cast<int>(c.buttons));
        // The pure function and an actual headless box must agree for each button set.
        EXPECT_EQ(unattendedAnswer(c.buttons), c.answer);
        headless::install();
        EXPECT_EQ(messageBox("¿Seguro?", c.buttons, Icon::Question, "Pregunta"), c.answer);
    }
    // The caller's own unattended answer, Yes here, overrides the No a YesNo box would otherwise
    // get.
    headless::install();
    EXPECT_EQ(messageBox("¿Seguro?", Buttons::YesNo, Icon::Question, "Pregunta", Answer::Yes),
              Answer::Yes);
}

}  // namespace
}  // namespace corwin::ui
