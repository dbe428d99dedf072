// The pure record step of the download run: what each record the terminal
// returns becomes (a line or a rejection) and the log lines that tell it.

#include "exporter/records/record_step.h"

#include "exporter/records/record_files.h"
#include "exporter_test_support.h"
#include "runtime/convert.h"
#include "runtime/format.h"
#include "runtime/variant.h"

namespace corwin::exporter::testing {
namespace {

// The regional settings of the install (day before month) read the dates.
using RecordStepTest = ExporterTest;

// What one record should come to. rejection is compared only when no line is expected, and counted
// false marks a record the step neither counts nor logs.
struct Expected {
    std::vector<std::string> logLines;
    std::optional<std::string> line;
    std::string rejection;  // when there is no line
    bool counted = true;
    int conversionFailure = 0;      // its error number, 0 for none
    bool enrolmentTooLong = false;  // set aside with the reason for the log
};

// Checks one step against Expected, plus rules every step keeps. A step with a line has an empty
// rejection and no set-aside reason, a step without one has a reason, and the key is never empty.
void expectStep(const RecordStep& step, const Expected& e) {
    EXPECT_EQ(step.counted, e.counted);
    EXPECT_EQ(step.logLines, e.logLines);
    EXPECT_EQ(step.line, e.line);
    EXPECT_EQ(step.rejection, e.line ? "" : e.rejection);
    EXPECT_EQ(step.conversionFailure ? step.conversionFailure->number() : 0, e.conversionFailure);
    // Every record without a line has a reason for the log.
    EXPECT_EQ(step.setAsideReason.empty(), e.line.has_value()) << step.setAsideReason;
    // A too-long enrolment is recognised only by this phrase in the reason text.
    EXPECT_EQ(step.setAsideReason.find("no cabe en los seis dígitos") != std::string::npos,
              e.enrolmentTooLong)
        << step.setAsideReason;
    EXPECT_FALSE(step.key.empty());
}

// First log line of each counted record, e.g. bajando("1", "123") gives "Bajando Registro Tipo: 1,
// Enrrolado = 123".
std::string bajando(const std::string& type, const std::string& enrolment) {
    return "Bajando Registro Tipo: " + type + ", Enrrolado = " + enrolment;
}

// Second log line: the length of the date text as shown, set against 19, e.g. "Registro con no es
// fecha = (11 = 19) Caracteres.".
std::string registroCon(const std::string& dateTime, int length) {
    return "Registro con " + dateTime + " = (" + std::to_string(length) + " = 19) Caracteres.";
}

// The date text is read day first, so "1/2/2014 8:05" is shown as 01/02/2014 08:05:00 and written
// as 01-02-14 and 0805. The rejection keeps the text as the terminal gave it. Enrolments outside
// 0..999999, including -5, are counted and logged but set aside. A text that is no date carries
// the TypeMismatch conversion failure.
TEST_F(RecordStepTest, ShortFormRecordsBecomeLinesOrRejections) {
    const struct {
        const char* name;
        ShortFormRecord record;
        Expected expected;
    } cases[] = {
        {"a plain record",
         {123, 1, 0, "21/03/2014 08:05:33"},
         {{bajando("1", "123"), registroCon("21/03/2014 08:05:33", 19)},
          "0700001230000021-03-140010805B",
          ""}},
        {"enrolment 0 is written with six zeros",
         {0, 1, 1, "21/03/2014 08:05:33"},
         {{bajando("1", "0"), registroCon("21/03/2014 08:05:33", 19)},
          "0700000000000021-03-140010805E",
          ""}},
        {"the largest enrolment that fits six digits",
         {999999, 1, 4, "1/2/2014 8:05"},
         {{bajando("1", "999999"), registroCon("01/02/2014 08:05:00", 19)},
          "0709999990000001-02-140010805Z",
          ""}},
        {"a seven-digit enrolment is set aside, never cut to another employee's",
         {1234567, 1, 4, "1/2/2014 8:05"},
         {{bajando("1", "1234567"), registroCon("01/02/2014 08:05:00", 19)},
          std::nullopt,
          "Reloj=07;Tipo=1;Enrrolado=1234567;Estado=4;FechaHora=1/2/2014 8:05",
          true,
          0,
          true}},
        {"a negative enrolment makes no six digits either",
         {-5, 1, 0, "21/03/2014 08:05:33"},
         {{bajando("1", "-5"), registroCon("21/03/2014 08:05:33", 19)},
          std::nullopt,
          "Reloj=07;Tipo=1;Enrrolado=-5;Estado=0;FechaHora=21/03/2014 08:05:33",
          true,
          0,
          true}},
        {"a text that is no date is set aside whole",
         {7, 1, 2, "no es fecha"},
         {{bajando("1", "7"), registroCon("no es fecha", 11)},
          std::nullopt,
          "Reloj=07;Tipo=1;Enrrolado=7;Estado=2;FechaHora=no es fecha",
          true,
          err::TypeMismatch}},
        {"a state without a letter is set aside",
         {8, 1, 9, "21/03/2014 08:05:33"},
         {{bajando("1", "8"), registroCon("21/03/2014 08:05:33", 19)},
          std::nullopt,
          "Reloj=07;Tipo=1;Enrrolado=8;Estado=9;FechaHora=21/03/2014 08:05:33"}},
    };
    // Every short-form case comes from terminal "07" with type 1, which lead both the line and the
    // rejection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectStep(shortFormStep(c.record, {"07", 1}), c.expected);
    }
}

// Full-form records carry the date as numbers that the step joins into a dd/mm/yyyy hh:nn:ss text.
// State 3 gives D, and leading zeros do not count against the six digits, so "0999999" fits. A
// year of 214 gives an 18-character text, and 30 February or hour 24 is no real moment; these are
// set aside without a conversion failure number. An enrolment that is 0, empty, not a number,
// negative or above 2147483647 is neither counted nor logged, unlike the short form, where -5 is
// counted.
TEST_F(RecordStepTest, FullFormRecordsBecomeLinesOrRejections) {
    const struct {
        const char* name;
        FullFormRecord record;
        Expected expected;
    } cases[] = {
        {"a plain record",
         {"000123", 15, 3, 2014, 3, 21, 8, 5, 33, 0},
         {{bajando("2", "000123"), registroCon("21/03/2014 08:05:33", 19)},
          "1200001230000021-03-140010805D",
          ""}},
        {"leading zeros up to six digits fit",
         {"0999999", 1, 1, 2014, 3, 21, 8, 5, 33, 0},
         {{bajando("2", "0999999"), registroCon("21/03/2014 08:05:33", 19)},
          "1209999990000021-03-140010805E",
          ""}},
        {"a seven-digit enrolment is set aside with its full number",
         {"1234567", 1, 0, 2014, 3, 21, 8, 5, 0, 0},
         {{bajando("2", "1234567"), registroCon("21/03/2014 08:05:00", 19)},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=1234567;Estado=0;FechaHora=21/03/2014 08:05:00",
          true,
          0,
          true}},
        {"a three-digit year makes 18 characters: logged, set aside",
         {"77", 1, 1, 214, 3, 21, 8, 5, 33, 0},
         {{bajando("2", "77"), registroCon("21/03/214 08:05:33", 18)},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=77;Estado=1;FechaHora=21/03/214 08:05:33"}},
        {"30 February is no date",
         {"5", 1, 0, 2014, 2, 30, 8, 0, 0, 0},
         {{bajando("2", "5"), registroCon("30/02/2014 08:00:00", 19)},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=5;Estado=0;FechaHora=30/02/2014 08:00:00"}},
        {"hour 24 is no time",
         {"5", 1, 0, 2014, 2, 3, 24, 0, 0, 0},
         {{bajando("2", "5"), registroCon("03/02/2014 24:00:00", 19)},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=5;Estado=0;FechaHora=03/02/2014 24:00:00"}},
        {"enrolment 0: not counted, not logged",
         {"0", 1, 0, 2014, 3, 21, 8, 0, 0, 0},
         {{},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=0;Estado=0;FechaHora=21/03/2014 08:00:00",
          false}},
        {"an empty enrolment",
         {"", 1, 0, 2014, 3, 21, 8, 1, 0, 0},
         {{},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=;Estado=0;FechaHora=21/03/2014 08:01:00",
          false}},
        {"an enrolment that is no number",
         {"abc", 1, 0, 2014, 3, 21, 8, 2, 0, 0},
         {{},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=abc;Estado=0;FechaHora=21/03/2014 08:02:00",
          false}},
        {"a negative enrolment",
         {"-4", 1, 0, 2014, 3, 21, 8, 3, 0, 0},
         {{},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=-4;Estado=0;FechaHora=21/03/2014 08:03:00",
          false}},
        {"an enrolment beyond 32 bits",
         {"2147483648", 1, 0, 2014, 3, 21, 8, 4, 0, 0},
         {{},
          std::nullopt,
          "Reloj=12;Tipo=2;Enrrolado=2147483648;Estado=0;FechaHora=21/03/2014 08:04:00",
          false}},
    };
    // Terminal "12" and type 2 for every full-form case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectStep(fullFormStep(c.record, {"12", 2}), c.expected);
    }
}

// Each way of being set aside has its own reason text quoting the offending value; the state 9
// reason, for instance, names the range 0 to 4.
TEST_F(RecordStepTest, EverySetAsideRecordSaysWhy) {
    const RecordSource shortSource{"07", 1};
    const RecordSource fullSource{"12", 2};
    const struct {
        const char* name;
        RecordStep step;
        std::string reason;
    } cases[] = {
        {"no date", shortFormStep({7, 1, 2, "no es fecha"}, shortSource),
         "la fecha y hora «no es fecha» no es un momento real"},
        {"30 February", fullFormStep({"5", 1, 0, 2014, 2, 30, 8, 0, 0, 0}, fullSource),
         "la fecha y hora «30/02/2014 08:00:00» no es un momento real"},
        {"a three-digit year", fullFormStep({"77", 1, 1, 214, 3, 21, 8, 5, 33, 0}, fullSource),
         "la fecha y hora «21/03/214 08:05:33» tiene 18 caracteres y no 19"},
        {"an unknown state", shortFormStep({8, 1, 9, "21/03/2014 08:05:33"}, shortSource),
         "el código de estado 9 no tiene letra (0 a 4)"},
        {"no enrolment", fullFormStep({"abc", 1, 0, 2014, 3, 21, 8, 2, 0, 0}, fullSource),
         "sin número de Enrrolado (el reloj dio «abc»)"},
        {"seven digits", fullFormStep({"1234567", 1, 0, 2014, 3, 21, 8, 5, 0, 0}, fullSource),
         "el número de Enrrolado 1234567 no cabe en los seis dígitos de la línea; recortado "
         "sería el de otro empleado"},
    };
    // None of these steps has a line, and the reason must match word for word.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.step.line.has_value());
        EXPECT_EQ(c.step.setAsideReason, c.reason);
    }
}

// The terminal link writes times as the line wants them; such a text is taken
// as it stands. Whatever it is, the step must come out as if the text had been
// read as a date and written again.
TEST_F(RecordStepTest, ATimeAlreadyInTheLinesFormComesOutAsTheConversionWouldMakeIt) {
    // The texts cover valid moments and impossible ones (29 February 2023, 31 April, day 0, month
    // 13, hour 24, minute or second 60) and years below 1000. They also cover other shapes: single
    // digits, dashes, a "p. m." suffix, two spaces, and no seconds.
    const char* const texts[] = {
        "21/03/2014 08:05:33",       "29/02/2024 23:59:59",  "01/01/1000 00:00:00",
        "31/12/9999 23:59:59",       "29/02/2023 08:00:00",  "31/04/2026 08:00:00",
        "00/01/2026 08:00:00",       "01/13/2026 08:00:00",  "01/01/0999 08:00:00",
        "01/01/0000 08:00:00",       "01/01/2026 24:00:00",  "01/01/2026 12:60:00",
        "01/01/2026 12:00:60",       "1/1/2026 8:00:00",     "01-01-2026 08:00:00",
        "01/01/2026 08:00:00 p. m.", "01/01/2026  08:00:00", "01/01/2026 08:00"};
    // The expected result is whatever Format(CDate(...)) makes of the text, and the step must
    // report a conversion failure exactly when that call throws.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::optional<std::string> converted;
        const auto failure =
            failureOf([&] { converted = Format(CDate(Variant(text)), "dd/mm/yyyy hh:nn:ss"); });
        const RecordStep step = shortFormStep({42, 1, 1, text}, {"07", 1});
        EXPECT_EQ(step.conversionFailure.has_value(), failure.has_value());
        ASSERT_EQ(step.logLines.size(), 2u);
        // When conversion fails, the log shows the original text and its own length.
        const std::string shown = converted.value_or(text);
        EXPECT_EQ(step.logLines[1], registroCon(shown, static_cast<int>(Len(shown))));
        // A line is expected only when the converted text has 19 characters; state 1 gives letter
        // E, and enrolment 42 fills the enrolment field.
        if (converted && Len(*converted) == 19) {
            EXPECT_EQ(step.line, recordLine("07", "42", *converted, "E"));
        } else {
            EXPECT_FALSE(step.line.has_value());
        }
    }
}

// The terminal does not enter the key: "07" and "09" give the same one. The short form's second
// field, a one-second change in the date text, and the full form's last field each give a
// different key.
TEST_F(RecordStepTest, TheKeyTellsRecordsApartByEveryField) {
    const RecordStep a = shortFormStep({1, 1, 0, "21/03/2014 08:05:33"}, {"07", 1});
    EXPECT_EQ(a.key, shortFormStep({1, 1, 0, "21/03/2014 08:05:33"}, {"09", 1}).key);
    EXPECT_NE(a.key, shortFormStep({1, 2, 0, "21/03/2014 08:05:33"}, {"07", 1}).key);
    EXPECT_NE(a.key, shortFormStep({1, 1, 0, "21/03/2014 08:05:34"}, {"07", 1}).key);
    const RecordStep b = fullFormStep({"1", 1, 0, 2014, 3, 21, 8, 5, 33, 0}, {"07", 2});
    EXPECT_NE(b.key, fullFormStep({"1", 1, 0, 2014, 3, 21, 8, 5, 33, 1}, {"07", 2}).key);
}

}  // namespace
}  // namespace corwin::exporter::testing
