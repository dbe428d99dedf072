#include "exporter/run/record_writer.h"

#include <csignal>
#include <fstream>

#include "exporter/base/stop_request.h"
#include "exporter_test_support.h"
#include "runtime/scope_guard.h"
#include "small_file_system.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::testing {
namespace {

// A record that becomes `line`.
RecordStep lineStep(const std::string& key, const std::string& line) {
    RecordStep step;
    step.key = key;
    step.line = line;
    return step;
}

// A record that is set aside as `rejection`.
RecordStep rejectedStep(const std::string& key, const std::string& rejection,
                        const std::string& reason) {
    RecordStep step;
    step.key = key;
    step.rejection = rejection;
    step.setAsideReason = reason;
    return step;
}

const std::string kLineA = "010000123000002103140010805B";
const std::string kLineB = "010000124000002103140010806E";

class RecordWriterTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        freshFolders();
        files_ = runFilesFor(Now());
    }
    // The folders the run's start-up makes, empty.
    void freshFolders() const {
        for (const char* folder : {"Respaldos", "ZKM", "Diario", "Log"}) {
            fs::remove_all(at(folder));
            fs::create_directories(at(folder));
        }
    }

    // One block of terminal 1 at 10.0.0.1, as a run takes it.
    // The block's first failure goes into `failure`, when given.
    WriterBlock writeBlock(const std::vector<RecordStep>& records, RecordWriter& writer,
                           std::optional<Failure>* failure = nullptr) {
        WriterBlock block = writer.open("10.0.0.1", 1, true);
        for (const RecordStep& record : records) writer.take(block, record);
        const std::optional<Failure> first = writer.closed(block);
        if (failure) *failure = first;
        return block;
    }

    RunFiles files_;
    RunReport report_;
    std::ostringstream diagnostics_;
    RunLogOutlet outlet_{diagnostics_, report_};
};

TEST_F(RecordWriterTest, EachRecordReachesTheFilesOnceUntilTheTerminalIsCleared) {
    const std::vector<RecordStep> records = {lineStep("a", kLineA),
                                             rejectedStep("r", "1|2|3", "fecha imposible"),
                                             lineStep("b", kLineB)};
    {
        RecordWriter writer(files_, outlet_);
        const WriterBlock block = writeBlock(records, writer);
        EXPECT_FALSE(block.stopped);
        EXPECT_EQ(block.writtenNow, 3);
        EXPECT_EQ(block.linesNow, 2);
        EXPECT_EQ(block.left, 0);
        EXPECT_FALSE(writer.holdMail());
    }
    // Both files take each line, the record file sealed; the rejection goes
    // to the rejected-records file alone.
    EXPECT_EQ(backupLines(), (std::vector<std::string>{kLineA, kLineB}));
    EXPECT_EQ(recordLinesUnsealed(), (std::vector<std::string>{kLineA, kLineB}));
    EXPECT_EQ(rejectedLines(), (std::vector<std::string>{"1|2|3"}));
    EXPECT_EQ(logLines(), (std::vector<std::string>{S("Registro: " + kLineA),
                                                    S("Registro apartado: fecha imposible ..."),
                                                    S("Registro: " + kLineB)}));

    // The next run reads the same records (the terminal was not cleared) and
    // one more: only the new one is written.
    std::vector<RecordStep> again = records;
    again.push_back(lineStep("c", kLineA + "X"));
    {
        RecordWriter writer(files_, outlet_);
        WriterBlock block = writeBlock(again, writer);
        EXPECT_EQ(block.writtenBefore, 3);
        EXPECT_EQ(block.writtenNow, 1);
        // Cleared: the journal entry goes, and the terminal's next records
        // are new ones whatever their fields.
        writer.forget(block);
    }
    EXPECT_EQ(backupLines(), (std::vector<std::string>{kLineA, kLineB, kLineA + "X"}));
    RecordWriter writer(files_, outlet_);
    EXPECT_EQ(writeBlock({lineStep("a", kLineA)}, writer).writtenNow, 1);
    EXPECT_EQ(recordLinesUnsealed(),
              (std::vector<std::string>{kLineA, kLineB, kLineA + "X", kLineA}));
}

TEST_F(RecordWriterTest, AWriteLeftHalfwayIsUndoneByTheNextRunAndWrittenAgain) {
    {
        RecordWriter writer(files_, outlet_);
        WriterBlock block = writer.open("10.0.0.1", 1, true);
        writer.take(block, lineStep("a", kLineA));
        // The run dies here: the files hold the line, the journal the lengths.
    }
    ASSERT_EQ(backupLines(), (std::vector<std::string>{kLineA}));

    RecordWriter writer(files_, outlet_);
    writer.undoInterruptedWrites();
    EXPECT_TRUE(backupLines().empty());
    EXPECT_TRUE(recordLinesUnsealed().empty());
    EXPECT_EQ(logLines().back(), S("El reloj número 1 en 10.0.0.1: se deshizo la escritura "
                                   "interrumpida de una corrida anterior; sus registros se leen "
                                   "de nuevo ..."));
    EXPECT_FALSE(writer.holdMail());
    EXPECT_EQ(writeBlock({lineStep("a", kLineA)}, writer).writtenNow, 1);
    EXPECT_EQ(recordLinesUnsealed(), (std::vector<std::string>{kLineA}));
}

// What keeps a block from writing: every record stays on the terminal, the
// trap names the failure, and the record file is not mailed in this run.
TEST_F(RecordWriterTest, ABlockThatCannotStartLeavesEveryRecordOnTheTerminal) {
    struct Case {
        std::string name;
        std::function<void(RecordWriter&)> arrange;
        std::string failure;  // the start of the log line the trap writes
    };
    const std::vector<Case> cases = {
        {"record file blocked",
         [](RecordWriter& writer) {
             writer.blockRecordFile(VbError(err::PathFileAccessError, "enviado y sin borrar"));
         },
         "Finaliza Lectura de Relojes ...  ERROR: 75 - enviado y sin borrar"},
        {"record folder missing", [this](RecordWriter&) { fs::remove_all(at("ZKM")); },
         "Finaliza Lectura de Relojes ...  ERROR: 76 - "},
        {"journal folder in the way",
         [this](RecordWriter&) {
             fs::remove_all(at("Diario"));
             writeBytes("Diario", "a file where the folder should be");
         },
         "Finaliza Lectura de Relojes ...  ERROR: 75 - Error de acceso a la ruta o al archivo: " +
             at("Diario").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolders();
        RecordWriter writer(files_, outlet_);
        c.arrange(writer);
        std::optional<Failure> failure;
        const WriterBlock block =
            writeBlock({lineStep("a", kLineA), lineStep("b", kLineB)}, writer, &failure);
        EXPECT_TRUE(block.stopped);
        EXPECT_EQ(block.left, 2);
        EXPECT_EQ(block.writtenNow, 0);
        EXPECT_TRUE(writer.holdMail());
        EXPECT_TRUE(failure.has_value());
        EXPECT_TRUE(recordLinesUnsealed().empty());
        const auto log = logLines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind(S(c.failure), 0) == 0;
        })) << ::testing::PrintToString(log);
    }
}

TEST_F(RecordWriterTest, AFullRecordDiskTakesTheBackupLineBackAndStopsTheBlock) {
    SmallFileSystem disk(at("ZKM"), "16k");
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    RecordWriter writer(files_, outlet_);
    WriterBlock block = writer.open("10.0.0.1", 1, true);
    {
        // Whatever room the record file's folder had left is taken.
        std::ofstream filler(at("ZKM/lleno"), std::ios::binary);
        const std::string chunk(512, 'x');
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
            filler.flush();
        }
    }
    writer.take(block, lineStep("a", kLineA));
    writer.take(block, lineStep("b", kLineB));
    const std::optional<Failure> failure = writer.closed(block);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, 61);
    EXPECT_TRUE(block.stopped);
    EXPECT_EQ(block.writtenNow, 0);
    EXPECT_EQ(block.left, 2);
    EXPECT_TRUE(writer.holdMail());
    // The backup file took the line the record file could not take, and
    // gave it back.
    EXPECT_EQ(bytes("Respaldos/Rendal_20140321.Txt"), "");
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), "");
    // The next run passes over nothing: both records are written then.
    disk.remount("1m");
    fs::remove(at("ZKM/lleno"));
    RecordWriter next(files_, outlet_);
    EXPECT_EQ(writeBlock({lineStep("a", kLineA), lineStep("b", kLineB)}, next).linesNow, 2);
}

TEST_F(RecordWriterTest, AStopRequestEndsTheBlockAfterAWholeLine) {
    RecordWriter writer(files_, outlet_);
    WriterBlock block = writer.open("10.0.0.1", 1, true);
    writer.take(block, lineStep("a", kLineA));
    requestStop(SIGTERM);
    const auto withdrawn = onScopeExit([] { withdrawStopRequest(); });
    writer.take(block, lineStep("b", kLineB));
    static_cast<void>(writer.closed(block));
    EXPECT_TRUE(block.stopped);
    EXPECT_EQ(block.linesNow, 1);
    EXPECT_EQ(block.left, 1);
    // A stop is no failed write: the lines written may still be mailed.
    EXPECT_FALSE(writer.holdMail());
    EXPECT_EQ(backupLines(), (std::vector<std::string>{kLineA}));
    EXPECT_EQ(recordLinesUnsealed(), (std::vector<std::string>{kLineA}));
}

}  // namespace
}  // namespace corwin::exporter::testing
