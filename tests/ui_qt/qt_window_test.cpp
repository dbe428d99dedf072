// The window model over Qt widgets: controls by name, the property mapping,
// missing properties, twips.

#include "ui/qt/qt_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <functional>
#include <memory>

#include "qt_test_application.h"
#include "runtime/vb_error.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_support.h"
#include "ui/qt/qt_platform.h"

namespace corwin::ui::qt::testing {

// A control of the suite's own kind: capitalised properties for clients,
// one of them read only.
class DialControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float Value READ Value WRITE setValue)
    Q_PROPERTY(float Max READ Max WRITE setMax)
    Q_PROPERTY(QString Reading READ Reading)

  public:
    using QWidget::QWidget;
    // Value and Max are capitalised as a client writes them, yet the tests reach them as "value"
    // and "MAX", so the window model matches these custom property names without regard to case.
    float Value() const { return value_; }
    void setValue(float v) { value_ = v; }
    float Max() const { return max_; }
    void setMax(float v) { max_ = v; }
    // The Q_PROPERTY for Reading has no WRITE, so setting it through the model raises 383; once
    // Value is 37.5 this returns "37.5 %".
    QString Reading() const { return QString::number(value_) + " %"; }

  private:
    float value_ = 0;
    float max_ = 1;
};

namespace {

// The new widget is owned by its Qt parent, which deletes it; the object name set here is what the
// window model uses as the control's name.
template <class W>
W* child(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A form as a client builds one: named controls, one inside a frame, one
// unnamed widget and Qt's own internal children.
struct Form {
    // Members are built in declaration order: widget first, then the named children, then window
    // over the filled widget. Destruction runs in reverse, so window goes before the widget that
    // owns every child.
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    QLineEdit* txtNombre = child<QLineEdit>(widget.get(), "txtNombre");
    QLabel* lblTitulo = child<QLabel>(widget.get(), "lblTitulo");
    QPushButton* cmdSalir = child<QPushButton>(widget.get(), "cmdSalir");
    QCheckBox* chkActivo = child<QCheckBox>(widget.get(), "chkActivo");
    QRadioButton* optUno = child<QRadioButton>(widget.get(), "optUno");
    QGroupBox* fraDatos = child<QGroupBox>(widget.get(), "fraDatos");
    QLineEdit* txtDireccion = child<QLineEdit>(fraDatos, "txtDireccion");
    QListWidget* List1 = child<QListWidget>(widget.get(), "List1");
    QLabel* Image1 = child<QLabel>(widget.get(), "Image1");
    DialControl* Dial1 = child<DialControl>(widget.get(), "Dial1");
    // Timer1 is made in the constructor body, after window already exists, and it still shows up
    // in the control list the tests read later.
    QTimer* Timer1 = nullptr;
    // window wraps the form's widget without owning it; the unique_ptr above keeps ownership.
    QtWindow window{widget.get()};

    Form() {
        widget->setObjectName("frmPrueba");
        // An unnamed child is left out of the control list, so the expected names never include
        // it.
        new QLabel(widget.get());  // no name: not a control
        // Image1 is a QLabel, but the kind set here makes it report "Image" instead of "Label".
        setKind(Image1, "Image");
        Timer1 = new QTimer(widget.get());
        Timer1->setObjectName("Timer1");
        // Two items make ListCount 2, and valid ListIndex values 0 and 1, so a ListIndex of 2
        // raises 380.
        List1->addItems({"127.0.0.1 Entrada", "127.0.0.2 Salida"});
    }

    // A misspelled name throws here, so the test fails at once instead of dereferencing a null
    // ControlRef.
    ControlRef operator[](const char* name) const {
        ControlRef c = window.control(name);
        if (!c) throw std::logic_error(std::string("no control ") + name);
        return c;
    }
};

class QtWindowTest : public ::testing::Test {
  protected:
    // Every widget needs the shared QApplication first, so each test creates or reuses it before
    // building a Form.
    void SetUp() override { application(); }
};

using test_support::errorOf;

TEST_F(QtWindowTest, ControlsAreTheNamedChildrenAtAnyDepthFoundWithoutRegardToCase) {
    Form form;
    std::vector<std::string> names;
    // The expected list follows the order the children were created in. It includes the QTimer and
    // the frame's inner txtDireccion, and leaves out the unnamed label and Qt's internal children.
    for (const ControlRef& c : form.window.controls()) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"txtNombre", "lblTitulo", "cmdSalir", "chkActivo",
                                               "optUno", "fraDatos", "txtDireccion", "List1",
                                               "Image1", "Dial1", "Timer1"}));

    // Lookup ignores case, but name() returns the name exactly as it was set.
    ASSERT_NE(form.window.control("TXTDIRECCION"), nullptr);
    EXPECT_EQ(form.window.control("TXTDIRECCION")->name(), "txtDireccion");
    EXPECT_EQ(form.window.control("txtApellido"), nullptr);
    EXPECT_EQ(form.window.name(), "frmPrueba");
}

TEST_F(QtWindowTest, KindsFollowTheWidgetClassOrTheKindSetForIt) {
    Form form;
    const std::vector<std::pair<const char*, const char*>> kinds{
        {"txtNombre", "TextBox"},  {"lblTitulo", "Label"},     {"cmdSalir", "CommandButton"},
        {"chkActivo", "CheckBox"}, {"optUno", "OptionButton"}, {"fraDatos", "Frame"},
        {"List1", "ListBox"},      {"Image1", "Image"},        {"Dial1", "DialControl"},
        {"Timer1", "Timer"}};
    // A widget class with no mapping, such as DialControl, reports its own class name as its kind.
    for (const auto& [name, kind] : kinds) EXPECT_EQ(form[name]->kind(), kind) << name;
}

TEST_F(QtWindowTest, PropertiesReachTheWidgetsAndReadBack) {
    Form form;
    struct Case {
        const char* control;
        const char* property;
        Variant value;
        std::function<bool(const Form&)> shown;  // what the widget shows afterwards
    };
    // Some cases spell the property in other cases ("caption", "value", "MAX"). A numeric 1 for a
    // CheckBox's Value checks it, and a ListBox's Text selects the item with that text.
    const std::vector<Case> cases{
        {"txtNombre", "Text", Variant("Juan Pérez"),
         [](const Form& f) { return f.txtNombre->text() == QString::fromUtf8("Juan Pérez"); }},
        {"lblTitulo", "caption", Variant("Información"),
         [](const Form& f) { return f.lblTitulo->text() == QString::fromUtf8("Información"); }},
        {"cmdSalir", "Caption", Variant("&Salir"),
         [](const Form& f) { return f.cmdSalir->text() == "&Salir"; }},
        {"fraDatos", "Caption", Variant("Datos"),
         [](const Form& f) { return f.fraDatos->title() == "Datos"; }},
        {"chkActivo", "Value", Variant(std::int16_t{1}),
         [](const Form& f) { return f.chkActivo->isChecked(); }},
        {"optUno", "Value", Variant(true), [](const Form& f) { return f.optUno->isChecked(); }},
        {"cmdSalir", "Enabled", Variant(false),
         [](const Form& f) { return !f.cmdSalir->isEnabled(); }},
        {"txtDireccion", "Visible", Variant(false),
         [](const Form& f) { return f.txtDireccion->isHidden(); }},
        {"lblTitulo", "Tag", Variant("marca"), [](const Form&) { return true; }},
        {"List1", "ListIndex", Variant(std::int16_t{1}),
         [](const Form& f) { return f.List1->currentRow() == 1; }},
        {"List1", "Text", Variant("127.0.0.1 Entrada"),
         [](const Form& f) { return f.List1->currentRow() == 0; }},
        {"Image1", "Stretch", Variant(true),
         [](const Form& f) { return f.Image1->hasScaledContents(); }},
        {"Dial1", "value", Variant(37.5), [](const Form& f) { return f.Dial1->Value() == 37.5f; }},
        {"Dial1", "MAX", Variant(0.1), [](const Form& f) { return f.Dial1->Max() == 0.1f; }},
        {"Timer1", "Interval", Variant(std::int32_t{30000}),
         [](const Form& f) { return f.Timer1->interval() == 30000; }},
        {"Timer1", "Enabled", Variant(true), [](const Form& f) { return f.Timer1->isActive(); }},
    };
    // All cases run in order on one form, so later ones see earlier effects. ListIndex 1 is set
    // before Text moves the row back to 0, and Dial1's value of 37.5 stays in place for the
    // Reading check after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + "." + c.property);
        const ControlRef control = form[c.control];
        EXPECT_TRUE(control->hasProperty(c.property));
        control->setProperty(c.property, c.value);
        EXPECT_TRUE(c.shown(form));
        // Reading back through the model must give the value written, not just the widget's own
        // form of it.
        EXPECT_EQ(control->property(c.property), c.value);
    }
    // ListCount comes from the two items added in Form. Reading reflects the 37.5 the loop wrote
    // to Value.
    EXPECT_EQ(form["List1"]->property("ListCount"), Variant(std::int16_t{2}));
    EXPECT_EQ(form["Dial1"]->property("Reading"), Variant("37.5 %"));
}

TEST_F(QtWindowTest, PicturesGoInAndOutAsPictureObjects) {
    Form form;
    QPixmap pixmap(16, 8);
    pixmap.fill(Qt::red);
    // Picture takes a QtPicture object wrapped in an ObjectRef; reading it back gives an object of
    // that class with the same pixmap.
    form["Image1"]->setProperty("Picture", Variant(ObjectRef(std::make_shared<QtPicture>(pixmap))));
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(16, 8));
    const Variant out = form["Image1"]->property("Picture");
    ASSERT_EQ(out.type(), VarType::Object);
    EXPECT_EQ(std::dynamic_pointer_cast<QtPicture>(out.asObject())->pixmap().size(), QSize(16, 8));

    // An empty ObjectRef clears the image. A string is taken as a file name, so a path with no
    // file raises FileNotFound.
    form["Image1"]->setProperty("Picture", Variant(ObjectRef{}));
    EXPECT_TRUE(form.Image1->pixmap().isNull());
    EXPECT_EQ(
        errorOf([&] { form["Image1"]->setProperty("Picture", Variant("/no/such/picture.bmp")); }),
        err::FileNotFound);
    // A FIFO named as a picture is refused without being opened.
    const test_support::TempFolder dir("qt_picture");
    // FifoGuard makes a FIFO at this path. The setter rejects it with the Spanish description and
    // InvalidPicture, and the pixmap cleared above stays null.
    const test_support::FifoGuard fifo(dir / "foto.bmp");
    EXPECT_EQ(
        test_support::descriptionOf(
            [&] { form["Image1"]->setProperty("Picture", Variant(fifo.path().string())); },
            err::InvalidPicture),
        "El archivo " + fifo.path().string() + " no es un archivo común; no se lee como imagen");
    EXPECT_TRUE(form.Image1->pixmap().isNull());
}

TEST_F(QtWindowTest, APropertyTheControlLacksRaises438ForReadAndWrite) {
    Form form;
    const std::vector<std::pair<const char*, const char*>> missing{
        {"lblTitulo", "Text"},
        {"txtNombre", "Caption"},
        {"Image1", "Caption"},
        {"Timer1", "Visible"},
        {"cmdSalir", "Picture"},
        {"Dial1", "Text"},
        // Qt's own properties stay out of reach.
        {"txtNombre", "maxLength"},
        {"Dial1", "minimumWidth"}};
    // A missing property fails the same way for hasProperty, read and write. Qt's own properties
    // such as maxLength count as missing too.
    for (const auto& [name, property] : missing) {
        SCOPED_TRACE(std::string(name) + "." + property);
        const ControlRef c = form[name];
        EXPECT_FALSE(c->hasProperty(property));
        EXPECT_EQ(errorOf([&] { c->property(property); }), err::ObjectDoesntSupportMember);
        EXPECT_EQ(errorOf([&] { c->setProperty(property, Variant("x")); }),
                  err::ObjectDoesntSupportMember);
    }
    // The window itself answers for missing properties in the same way as its controls.
    EXPECT_EQ(errorOf([&] { form.window.property("Text"); }), err::ObjectDoesntSupportMember);
}

// A slider's LargeChange is the step a click in its groove makes.
TEST_F(QtWindowTest, ASlidersLargeChangeIsItsPageStep) {
    // A plain QWidget is used here instead of Form, because the slider exists in this test alone.
    QWidget form;
    auto* slider = child<QSlider>(&form, "Slider1");
    slider->setRange(0, 4000);
    QtWindow window(&form);
    const ControlRef c = window.control("Slider1");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->hasProperty("LargeChange"));
    // LargeChange writes the slider's pageStep, and reading it back ignores the property name's
    // case.
    c->setProperty("LargeChange", Variant(std::int32_t{400}));
    EXPECT_EQ(slider->pageStep(), 400);
    EXPECT_EQ(c->property("largechange"), Variant(std::int32_t{400}));
    // Not a property of other controls.
    auto* text = child<QLineEdit>(&form, "txtNombre");
    // txtNombre is created after the window was built and is still found. It has no LargeChange,
    // because that property belongs to sliders only.
    EXPECT_FALSE(window.control(text->objectName().toStdString())->hasProperty("LargeChange"));
}

TEST_F(QtWindowTest, ReadOnlyPropertiesAndBadValuesAreRefused) {
    Form form;
    // 383 is raised for read-only properties, whether Q_PROPERTY has no WRITE or the count is
    // derived. A string that is not a number gives TypeMismatch, and ListIndex 2 on the two-item
    // list gives 380.
    EXPECT_EQ(errorOf([&] { form["Dial1"]->setProperty("Reading", Variant("1")); }), 383);
    EXPECT_EQ(errorOf([&] { form["List1"]->setProperty("ListCount", Variant(std::int16_t{5})); }),
              383);
    EXPECT_EQ(errorOf([&] { form["Dial1"]->setProperty("Value", Variant("mucho")); }),
              err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { form["List1"]->setProperty("ListIndex", Variant(std::int16_t{2})); }),
              380);
}

TEST_F(QtWindowTest, AControlWhoseWidgetIsGoneRaises91) {
    Form form;
    const ControlRef c = form["txtNombre"];
    // The ControlRef does not keep its widget alive. Once the widget is deleted, any use raises
    // 91. Qt removes the child from its parent, so the form does not delete it a second time.
    delete form.txtNombre;
    EXPECT_EQ(errorOf([&] { c->property("Text"); }), 91);
}

TEST_F(QtWindowTest, PositionsAndSizesAreTwipsAtFifteenPerPixel) {
    // The twips scale is fixed at 15 per pixel on each axis, so every conversion below divides or
    // multiplies by 15.
    EXPECT_EQ(twipsPerPixelX(), 15.0);
    EXPECT_EQ(twipsPerPixelY(), 15.0);

    Form form;
    // 7635 / 15 = 509 and 2625 / 15 = 175, so both the integer and the double form give whole
    // pixels.
    form.window.setProperty("Width", Variant(std::int32_t{7635}));
    form.window.setProperty("Height", Variant(2625.0));
    EXPECT_EQ(form.widget->size(), QSize(509, 175));
    // A size between two pixels lands on the nearer one and reads back as it.
    form.window.setProperty("Height", Variant(1007.0));
    EXPECT_EQ(form.widget->height(), 67);
    EXPECT_EQ(form.window.property("Height"), Variant(1005.0));
    // A height of zero is accepted and reads back as 0.
    form.window.setProperty("Height", Variant(0.0));
    EXPECT_EQ(form.window.property("Height"), Variant(0.0));

    // The geometry of 10, 20, 100, 21 pixels reads as 150, 300, 1500 and 315 twips.
    form.txtNombre->setGeometry(10, 20, 100, 21);
    const ControlRef t = form["txtNombre"];
    EXPECT_EQ(t->property("Left"), Variant(150.0));
    EXPECT_EQ(t->property("Top"), Variant(300.0));
    EXPECT_EQ(t->property("Width"), Variant(1500.0));
    EXPECT_EQ(t->property("Height"), Variant(315.0));
    // 600 twips is 40 pixels and 4935 is 329, while Top and Width keep their earlier pixels.
    t->setProperty("Left", Variant(std::int16_t{600}));
    t->setProperty("Height", Variant(std::int16_t{4935}));
    EXPECT_EQ(form.txtNombre->geometry(), QRect(40, 20, 100, 329));
}

TEST_F(QtWindowTest, WindowPropertiesReachTheWidget) {
    Form form;
    // The caption is passed through untouched, leading spaces included.
    form.window.setProperty("Caption", Variant("  Pakto e-Mail"));
    EXPECT_EQ(form.widget->windowTitle(), "  Pakto e-Mail");
    EXPECT_EQ(form.window.property("caption"), Variant("  Pakto e-Mail"));

    // 1500 / 15 = 100 and 750 / 15 = 50 give the widget's position in pixels.
    form.window.setProperty("Left", Variant(1500.0));
    form.window.setProperty("Top", Variant(750.0));
    EXPECT_EQ(form.widget->pos(), QPoint(100, 50));

    // A form not yet shown reads as not visible.
    EXPECT_EQ(form.window.property("Visible"), Variant(false));
    form.window.setProperty("Visible", Variant(true));
    EXPECT_TRUE(form.widget->isVisible());
    EXPECT_EQ(form.window.property("Visible"), Variant(true));
    // A control's Visible is its own setting, also while its window is hidden.
    form.widget->hide();
    EXPECT_EQ(form["txtNombre"]->property("Visible"), Variant(true));
}

}  // namespace
}  // namespace corwin::ui::qt::testing

#include "qt_window_test.moc"
