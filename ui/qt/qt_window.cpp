/*
 * Gives Qt widgets and timers the window model's name-based properties. Each request upper-cases
 * the name and walks a chain of finder functions, each returning an Accessor (getter and setter
 * lambdas that capture the raw object pointer) or nothing. QtControl and QtWindow build a fresh
 * Accessor on every call through live(), which raises 91 once the guarding QPointer has gone null;
 * required() turns a failed lookup into 438. A control's kind comes from an explicit corwinKind
 * property or is inferred from its class, and measures convert between pixels and twips with the
 * widget's logical dpi.
 */
#include "ui/qt/qt_window.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <optional>

#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "ui/qt/fitted_label.h"
#include "ui/qt/qt_values.h"

namespace corwin::ui::qt {

namespace {

// Dynamic properties set on the object itself (the kind setKind stores and the client's Tag text),
// so both go with the object and vanish with it.
constexpr const char* kKindProperty = "corwinKind";
constexpr const char* kTagProperty = "corwinTag";
constexpr int kObjectNotSet = 91;

// 1440 twips to the inch divided by dots per inch: at 96 dpi a pixel is 15 twips, the same value
// used when no positive dpi is reported.
double dpiTwips(double dpi) {
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

// Getter and setter of one property of one object; no setter: read only.
struct Accessor {
    std::function<Variant()> get;
    std::function<void(const Variant&)> set;
};

// A capitalised Q_PROPERTY of the object's class matching the name without
// regard to case. Qt's own properties are all lower case, so only those the
// suite's controls declare for clients are reached.
std::optional<QMetaProperty> clientProperty(const QObject* o, std::string_view name) {
    // propertyCount includes the properties of every base class, base classes first, so inherited
    // properties match too and the first match wins.
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const char* n = p.name();
        // Only names that start with an upper-case ASCII letter are considered; equalsNoCase
        // compares the whole name, so "value" finds a property named Value.
        if (n[0] >= 'A' && n[0] <= 'Z' && equalsNoCase(n, name)) return p;
    }
    return std::nullopt;
}

std::string kindOf(const QObject* o) {
    // An explicit kind from setKind overrides anything inferred from the class.
    const QVariant explicitKind = o->property(kKindProperty);
    if (explicitKind.isValid()) return ss(explicitKind.toString());
    const std::string cls = o->metaObject()->className();
    // The suite's own controls live in namespaces; their class is their kind.
    if (const auto at = cls.rfind("::"); at != std::string::npos) return cls.substr(at + 2);
    if (qobject_cast<const QLineEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
        qobject_cast<const QTextEdit*>(o))
        return "TextBox";
    if (qobject_cast<const QLabel*>(o)) return "Label";
    if (qobject_cast<const QCheckBox*>(o)) return "CheckBox";
    if (qobject_cast<const QRadioButton*>(o)) return "OptionButton";
    if (qobject_cast<const QPushButton*>(o) || qobject_cast<const QToolButton*>(o))
        return "CommandButton";
    if (qobject_cast<const QGroupBox*>(o)) return "Frame";
    if (qobject_cast<const QListWidget*>(o)) return "ListBox";
    if (qobject_cast<const QComboBox*>(o)) return "ComboBox";
    // QScrollBar is tested before its base QAbstractSlider; otherwise scroll bars would report
    // Slider.
    if (const auto* bar = qobject_cast<const QScrollBar*>(o))
        return bar->orientation() == Qt::Horizontal ? "HScrollBar" : "VScrollBar";
    if (qobject_cast<const QProgressBar*>(o)) return "ProgressBar";
    if (qobject_cast<const QAbstractSlider*>(o)) return "Slider";
    if (qobject_cast<const QSpinBox*>(o)) return "SpinBox";
    if (qobject_cast<const QTimer*>(o)) return "Timer";
    // Exact class names only: any class that matches nothing above and has no namespace reports
    // its own class name.
    if (cls == "QWidget" || cls == "QFrame") return "PictureBox";
    return cls;
}

void readOnly(const Variant&) {
    // Serves as the setter of read-only properties, so an attempt to set one raises rather than
    // being ignored.
    raise(err::ReadOnlyProperty);
}

std::optional<Accessor> geometryAccessor(QWidget* w, const std::string& p, bool window) {
    // The factors are taken when the accessor is built. Each property call builds a new one, so a
    // move to a screen of another dpi shows on the next call.
    const double tx = twipsPerPixelX(w);
    const double ty = twipsPerPixelY(w);
    if (p == "LEFT")
        return Accessor{[=] { return twips(w->x(), tx); },
                        [=](const Variant& v) { w->move(pixels(v, tx), w->y()); }};
    if (p == "TOP")
        return Accessor{[=] { return twips(w->y(), ty); },
                        [=](const Variant& v) { w->move(w->x(), pixels(v, ty)); }};
    if (p == "WIDTH")
        return Accessor{[=] { return twips(w->width(), tx); },
                        [=](const Variant& v) { w->resize(pixels(v, tx), w->height()); }};
    if (p == "HEIGHT")
        return Accessor{[=] { return twips(w->height(), ty); },
                        [=](const Variant& v) { w->resize(w->width(), pixels(v, ty)); }};
    // A window reports whether it is really shown. A control reports only its own hidden flag, so
    // a control inside a hidden window still reads True if it was not hidden itself.
    if (p == "VISIBLE")
        return Accessor{[=] { return Variant(window ? w->isVisible() : !w->isHidden()); },
                        [=](const Variant& v) { w->setVisible(CBool(v)); }};
    if (p == "ENABLED")
        return Accessor{[=] { return Variant(w->isEnabled()); },
                        [=](const Variant& v) { w->setEnabled(CBool(v)); }};
    return std::nullopt;
}

std::optional<Accessor> commonAccessor(QObject* o, const std::string& p) {
    // Name comes from objectName and cannot be changed through the model.
    if (p == "NAME") return Accessor{[=] { return Variant(ss(o->objectName())); }, readOnly};
    if (p == "TAG")
        return Accessor{[=] { return Variant(ss(o->property(kTagProperty).toString())); },
                        [=](const Variant& v) { o->setProperty(kTagProperty, qs(CStr(v))); }};
    return std::nullopt;
}

std::optional<Accessor> textAccessor(QObject* o, const std::string& p, const std::string& kind) {
    if (p == "TEXT") {
        if (auto* e = qobject_cast<QLineEdit*>(o))
            return Accessor{[=] { return Variant(ss(e->text())); },
                            [=](const Variant& v) { e->setText(qs(CStr(v))); }};
        if (auto* e = qobject_cast<QPlainTextEdit*>(o))
            return Accessor{[=] { return Variant(ss(e->toPlainText())); },
                            [=](const Variant& v) { e->setPlainText(qs(CStr(v))); }};
        if (auto* e = qobject_cast<QTextEdit*>(o))
            return Accessor{[=] { return Variant(ss(e->toPlainText())); },
                            [=](const Variant& v) { e->setPlainText(qs(CStr(v))); }};
        if (auto* c = qobject_cast<QComboBox*>(o))
            return Accessor{[=] { return Variant(ss(c->currentText())); },
                            [=](const Variant& v) {
                                // An editable combo box takes any text. A fixed one only selects
                                // an item whose text matches, and leaves the selection unchanged
                                // when none does.
                                if (c->isEditable())
                                    c->setEditText(qs(CStr(v)));
                                else
                                    c->setCurrentText(qs(CStr(v)));
                            }};
        if (auto* l = qobject_cast<QListWidget*>(o))
            return Accessor{[=] {
                                const QListWidgetItem* item = l->currentItem();
                                // With no current item, Text reads as the empty string.
                                return Variant(item ? ss(item->text()) : std::string());
                            },
                            [=](const Variant& v) {
                                // The first of several matching items is selected; a text found
                                // nowhere sets the current row to -1, leaving no item current.
                                const auto found = l->findItems(qs(CStr(v)), Qt::MatchExactly);
                                l->setCurrentRow(found.isEmpty() ? -1 : l->row(found.first()));
                            }};
    }
    if (p == "CAPTION") {
        // A QLabel has a Caption only when its kind is Label; a label marked Image or PictureBox
        // is left to the picture properties.
        if (auto* l = qobject_cast<QLabel*>(o); l && kind == "Label")
            return Accessor{[=] { return Variant(ss(l->text())); },
                            [=](const Variant& v) {
                                l->setText(qs(CStr(v)));
                                // A FittedLabel is asked to refit once the new text is in place.
                                if (auto* fitted = dynamic_cast<FittedLabel*>(l)) fitted->refit();
                            }};
        // QAbstractButton covers push, tool, check and radio buttons alike.
        if (auto* b = qobject_cast<QAbstractButton*>(o))
            return Accessor{[=] { return Variant(ss(b->text())); },
                            [=](const Variant& v) { b->setText(qs(CStr(v))); }};
        if (auto* g = qobject_cast<QGroupBox*>(o))
            return Accessor{[=] { return Variant(ss(g->title())); },
                            [=](const Variant& v) { g->setTitle(qs(CStr(v))); }};
    }
    return std::nullopt;
}

std::optional<Accessor> valueAccessor(QObject* o, const std::string& p) {
    if (p == "VALUE") {
        if (auto* c = qobject_cast<QCheckBox*>(o))
            return Accessor{[=] { return Variant(static_cast<std::int16_t>(c->checkState())); },
                            [=](const Variant& v) {
                                const std::int16_t s = CInt(v);
                                // Values outside 0 to 2 raise before reaching Qt; those inside are
                                // cast straight to Qt::CheckState.
                                if (s < 0 || s > 2) raise(err::InvalidProcedureCall);
                                c->setCheckState(static_cast<Qt::CheckState>(s));
                            }};
        if (auto* r = qobject_cast<QRadioButton*>(o))
            return Accessor{[=] { return Variant(r->isChecked()); },
                            [=](const Variant& v) { r->setChecked(CBool(v)); }};
    }
    // What a click in a slider's groove adds or takes away.
    if (auto* s = qobject_cast<QAbstractSlider*>(o); s && p == "LARGECHANGE") {
        return Accessor{[=] { return Variant(static_cast<std::int32_t>(s->pageStep())); },
                        [=](const Variant& v) { s->setPageStep(CLng(v)); }};
    }
    // Value reaches this point only when the object is neither a check box nor an option button.
    const bool range = p == "VALUE" || p == "MIN" || p == "MAX";
    if (!range) return std::nullopt;
    // One generic lambda serves the three classes, which share the value, minimum and maximum
    // member names. It captures p by reference only while it picks the accessor; the lambdas it
    // returns hold the widget pointer by value.
    auto ranged = [&](auto* w) {
        if (p == "VALUE")
            return Accessor{[=] { return Variant(static_cast<std::int32_t>(w->value())); },
                            [=](const Variant& v) { w->setValue(CLng(v)); }};
        if (p == "MIN")
            return Accessor{[=] { return Variant(static_cast<std::int32_t>(w->minimum())); },
                            [=](const Variant& v) { w->setMinimum(CLng(v)); }};
        return Accessor{[=] { return Variant(static_cast<std::int32_t>(w->maximum())); },
                        [=](const Variant& v) { w->setMaximum(CLng(v)); }};
    };
    if (auto* s = qobject_cast<QAbstractSlider*>(o)) return ranged(s);
    if (auto* s = qobject_cast<QSpinBox*>(o)) return ranged(s);
    if (auto* s = qobject_cast<QProgressBar*>(o)) return ranged(s);
    return std::nullopt;
}

std::optional<Accessor> listAccessor(QObject* o, const std::string& p) {
    if (p != "LISTCOUNT" && p != "LISTINDEX") return std::nullopt;
    // current and setCurrent are member-function pointers, so the list widget and the combo box
    // share one body.
    auto list = [&](auto* w, auto current, auto setCurrent) -> Accessor {
        if (p == "LISTCOUNT")
            return Accessor{[=] { return Variant(static_cast<std::int16_t>(w->count())); },
                            readOnly};
        return Accessor{[=] { return Variant(static_cast<std::int16_t>((w->*current)())); },
                        [=](const Variant& v) {
                            const std::int16_t i = CInt(v);
                            // -1 means no selection. With 3 items, -1 to 2 are accepted and 3
                            // raises 380.
                            if (i < -1 || i >= w->count()) raise(380, "Invalid property value");
                            (w->*setCurrent)(i);
                        }};
    };
    if (auto* l = qobject_cast<QListWidget*>(o))
        return list(l, &QListWidget::currentRow,
                    static_cast<void (QListWidget::*)(int)>(&QListWidget::setCurrentRow));
    if (auto* c = qobject_cast<QComboBox*>(o))
        return list(c, &QComboBox::currentIndex, &QComboBox::setCurrentIndex);
    return std::nullopt;
}

std::optional<Accessor> pictureAccessor(QObject* o, const std::string& p, const std::string& kind) {
    auto* l = qobject_cast<QLabel*>(o);
    // Only a QLabel whose kind is Image or PictureBox takes pictures; a plain QWidget reported as
    // PictureBox gets no Picture property.
    if (!l || (kind != "Image" && kind != "PictureBox")) return std::nullopt;
    if (p == "PICTURE")
        return Accessor{
            // Each read wraps the label's current pixmap in a new QtPicture; with no pixmap set,
            // that picture holds a null pixmap.
            [=] { return Variant(ObjectRef(std::make_shared<QtPicture>(l->pixmap()))); },
            [=](const Variant& v) {
                const QPixmap pixmap = pictureFrom(v);
                // A null pixmap from pictureFrom (Empty, Nothing, empty text) clears the label
                // instead of setting an empty picture.
                if (pixmap.isNull())
                    l->clear();
                else
                    l->setPixmap(pixmap);
            }};
    if (p == "STRETCH" && kind == "Image")
        return Accessor{[=] { return Variant(l->hasScaledContents()); },
                        [=](const Variant& v) { l->setScaledContents(CBool(v)); }};
    return std::nullopt;
}

std::optional<Accessor> timerAccessor(QTimer* t, const std::string& p) {
    if (p == "ENABLED")
        return Accessor{[=] { return Variant(t->isActive()); },
                        [=](const Variant& v) {
                            // Enabled starts the timer only with a positive interval; with
                            // interval 0, setting True stops it instead.
                            if (CBool(v) && t->interval() > 0)
                                t->start();
                            else
                                t->stop();
                        }};
    if (p == "INTERVAL")
        return Accessor{[=] { return Variant(static_cast<std::int32_t>(t->interval())); },
                        [=](const Variant& v) {
                            const std::int32_t ms = CLng(v);
                            // Intervals are limited to 0 to 65535 milliseconds: 70000 raises 380
                            // and leaves the timer as it was.
                            if (ms < 0 || ms > 65535) raise(380, "Invalid property value");
                            t->setInterval(ms);
                            // An interval of 0 disables the timer, as clients expect.
                            if (ms == 0) t->stop();
                        }};
    return std::nullopt;
}

std::optional<Accessor> customAccessor(QObject* o, std::string_view property) {
    // Matched without regard to case on the name as given, so it needs none of the upper-casing
    // the other finders rely on.
    const auto meta = clientProperty(o, property);
    if (!meta) return std::nullopt;
    const QMetaProperty mp = *meta;
    // The read goes through fromQt, so a property whose type clients cannot hold raises
    // TypeMismatch when read.
    Accessor a{[=] { return fromQt(mp.read(o)); }, readOnly};
    if (mp.isWritable())
        a.set = [=](const Variant& v) {
            // Conversion errors raise from toQt; a write that Qt refuses also raises TypeMismatch.
            if (!mp.write(o, toQt(v, mp.metaType()))) raise(err::TypeMismatch);
        };
    return a;
}

std::optional<Accessor> controlAccessor(QObject* o, std::string_view property) {
    // Order decides which accessor wins. Name and Tag come first. A timer is not a widget, so it
    // is handled before the widget cast. Client Q_PROPERTYs come before the built-in Text, Value,
    // Min and Max, so a suite control's own Value is used instead of its base class's.
    const std::string p = UCase(property);
    if (auto a = commonAccessor(o, p)) return a;
    if (auto* t = qobject_cast<QTimer*>(o)) return timerAccessor(t, p);
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return std::nullopt;
    if (auto a = geometryAccessor(w, p, false)) return a;
    if (auto a = customAccessor(o, property)) return a;
    // The kind is worked out only after the cheaper lookups have failed; only Caption and the
    // picture properties look at it.
    const std::string kind = kindOf(o);
    if (auto a = textAccessor(o, p, kind)) return a;
    if (auto a = valueAccessor(o, p)) return a;
    if (auto a = listAccessor(o, p)) return a;
    if (auto a = pictureAccessor(o, p, kind)) return a;
    return std::nullopt;
}

std::optional<Accessor> windowAccessor(QWidget* w, std::string_view property) {
    const std::string p = UCase(property);
    if (auto a = commonAccessor(w, p)) return a;
    // A window's Caption is its title bar text.
    if (p == "CAPTION")
        return Accessor{[=] { return Variant(ss(w->windowTitle())); },
                        [=](const Variant& v) { w->setWindowTitle(qs(CStr(v))); }};
    if (p == "WINDOWSTATE")
        return Accessor{
            [=] {
                // Minimised is tested first, so a state that is both minimised and maximised reads
                // 1.
                const Qt::WindowStates s = w->windowState();
                return Variant(static_cast<std::int16_t>(s & Qt::WindowMinimized   ? 1
                                                         : s & Qt::WindowMaximized ? 2
                                                                                   : 0));
            },
            [=](const Variant& v) {
                switch (CInt(v)) {
                    case 0:
                        w->setWindowState(Qt::WindowNoState);
                        break;
                    case 1:
                        w->setWindowState(Qt::WindowMinimized);
                        break;
                    case 2:
                        w->setWindowState(Qt::WindowMaximized);
                        break;
                    default:
                        // Any other number, such as 3, raises 380 and leaves the state unchanged.
                        raise(380, "Invalid property value");
                }
            }};
    // A window offers none of the control finders. The rest is geometry, Visible and Enabled, and
    // Visible here reports whether the window is really shown.
    return geometryAccessor(w, p, true);
}

Accessor required(std::optional<Accessor> a) {
    // No accessor for the name means the object does not support that property: error 438.
    if (!a) raise(err::ObjectDoesntSupportMember);
    return std::move(*a);
}

}  // namespace

double twipsPerPixelX(const QWidget* widget) {
    if (widget) return dpiTwips(widget->logicalDpiX());
    // Without a widget, the primary screen's dpi is used; with no screen at all, the 96-dpi factor
    // of 15.
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? dpiTwips(s->logicalDotsPerInchX()) : 15.0;
}

double twipsPerPixelY(const QWidget* widget) {
    if (widget) return dpiTwips(widget->logicalDpiY());
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? dpiTwips(s->logicalDotsPerInchY()) : 15.0;
}

void setKind(QObject* object, std::string_view kind) {
    // Stored on the object, where kindOf reads it before any class test.
    object->setProperty(kKindProperty, qs(std::string(kind)));
}

QtControl::QtControl(QObject* object) : object_(object) {}

QObject* QtControl::live() const {
    // The QPointer goes null when its QObject is destroyed, so a stale control raises 91 rather
    // than reaching a destroyed object.
    if (!object_) raise(kObjectNotSet, "Object variable or With block variable not set");
    return object_;
}

std::string QtControl::name() const {
    return ss(live()->objectName());
}

std::string QtControl::kind() const {
    return kindOf(live());
}

bool QtControl::hasProperty(std::string_view property) const {
    return controlAccessor(live(), property).has_value();
}

Variant QtControl::property(std::string_view property) const {
    // The accessor is built, used once and dropped; nothing is cached between calls.
    return required(controlAccessor(live(), property)).get();
}

void QtControl::setProperty(std::string_view property, const Variant& value) {
    required(controlAccessor(live(), property)).set(value);
}

QtWindow::QtWindow(QWidget* widget) : widget_(widget) {}

QWidget* QtWindow::live() const {
    if (!widget_) raise(kObjectNotSet, "Object variable or With block variable not set");
    return widget_;
}

std::string QtWindow::name() const {
    return ss(live()->objectName());
}

std::vector<ControlRef> QtWindow::controls() const {
    std::vector<ControlRef> out;
    // findChildren searches recursively, so controls inside frames and group boxes are included.
    for (QObject* o : live()->findChildren<QObject*>()) {
        const QString n = o->objectName();
        // Unnamed objects cannot be reached by name and are skipped, as are Qt's internal children
        // named with qt_.
        if (n.isEmpty() || n.startsWith(QLatin1String("qt_"))) continue;
        // Layouts and other non-widget objects are skipped; timers are the only non-widget objects
        // kept.
        if (!o->isWidgetType() && !qobject_cast<QTimer*>(o)) continue;
        // Each call makes new QtControl wrappers; a wrapper kept after its object is destroyed
        // raises 91 on use.
        out.push_back(std::make_shared<QtControl>(o));
    }
    return out;
}

bool QtWindow::hasProperty(std::string_view property) const {
    // The handle property is answered before any accessor, so every window has it; setting it
    // raises ReadOnlyProperty.
    if (isHandleProperty(property)) return true;
    return windowAccessor(live(), property).has_value();
}

Variant QtWindow::property(std::string_view property) const {
    if (isHandleProperty(property)) return Variant(handle());
    return required(windowAccessor(live(), property)).get();
}

void QtWindow::setProperty(std::string_view property, const Variant& value) {
    if (isHandleProperty(property)) raise(err::ReadOnlyProperty);
    required(windowAccessor(live(), property)).set(value);
}

}  // namespace corwin::ui::qt
