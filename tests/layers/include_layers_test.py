#!/usr/bin/env python3
"""The include check on a small tree of its own: the includes it must reject
and those it must let through."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402

BUILD_FILES = {
    "exporter/CMakeLists.txt": """
        # base under config under terminal; records beside terminal on base
        add_library(exporter_base STATIC base/b.cpp)
        add_library(corwin::exporter_base ALIAS exporter_base)
        add_library(exporter_config STATIC config/c.cpp)
        target_link_libraries(exporter_config PUBLIC corwin::exporter_base)
        foreach(layer terminal)
          add_library(${layer}_link STATIC ${layer}/t.cpp)
          target_link_libraries(${layer}_link PUBLIC exporter_config)
        endforeach()
        add_library(exporter_records STATIC records/r.cpp)
        target_link_libraries(exporter_records PUBLIC corwin::exporter_base)
        add_library(exporter_core SHARED all.cpp)
        target_link_libraries(exporter_core PRIVATE
          "$<LINK_LIBRARY:WHOLE_ARCHIVE,terminal_link>" exporter_records)
        add_subdirectory(qt)
    """,
    "exporter/qt/CMakeLists.txt": """
        add_library(exporter_windows STATIC w.cpp)
        target_link_libraries(exporter_windows PUBLIC exporter_core corwin::ui_qt)
    """,
    "ui/qt/CMakeLists.txt": """
        add_library(corwin_ui_qt SHARED q.cpp)
        add_library(corwin::ui_qt ALIAS corwin_ui_qt)
        target_link_libraries(corwin_ui_qt PUBLIC Qt6::Widgets)
    """,
}

# (the including file, the header it includes, what the complaint says or
# None where the include is in order)
CASES = [
    ("exporter/terminal/t.cpp", "exporter/config/c.h", None),
    ("exporter/terminal/t.cpp", "exporter/base/b.h", None),  # through config
    ("exporter/records/r.cpp", "exporter/terminal/t.h", "exporter/records no enlaza exporter/terminal"),
    ("exporter/base/b.h", "exporter/config/c.h", "exporter/base no enlaza exporter/config"),
    ("exporter/qt/w.cpp", "exporter/terminal/t.h", None),  # through the core's whole archive
    ("exporter/qt/w.cpp", "ui/qt/q.h", None),
    ("exporter/terminal/t.cpp", "ui/qt/q.h", "se compila sin Qt"),
    ("exporter/terminal/t.cpp", "media/jpeg/j.h", "exporter no está por encima de media"),
    ("toolbox/core/p.cpp", "media/jpeg/j.h", "toolbox no está por encima de media"),
    ("toolbox/core/p.cpp", "imaging/jpeg/j.h", None),
    ("runtime/text.cpp", "ui/window.h", "runtime no está por encima de ui"),
    ("ui/window.cpp", "controls/core/g.h", "ui no está por encima de controls"),
    ("controls/core/g.cpp", "toolbox/core/p.h", "controls no está por encima de toolbox"),
    ("hours/core/h.cpp", "toolbox/core/p.h", None),
    ("hours/core/h.cpp", "tests/support/s.h", "hours no está por encima de tests"),
    ("tests/terminal/x_test.cpp", "exporter/run/anything.h", None),  # tests are outside
]


class IncludeLayers(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp(prefix="include_layers_")
        self.addCleanup(shutil.rmtree, root)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    def test_each_include_against_the_layers_and_the_build_files(self):
        for including, header, complaint in CASES:
            with self.subTest(including=including, header=header):
                root = self.tree(dict(BUILD_FILES, **{
                    including: f'#include <vector>\n\n#include "{header}"\n#include "own.h"\n'}))
                problems = include_layers.check(root)
                if complaint is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(f'{including}:3: incluye "{header}"'),
                                    problems[0])
                    self.assertIn(complaint, problems[0])

    def test_the_program_fails_naming_each_offence(self):
        root = self.tree(dict(BUILD_FILES, **{
            "exporter/records/r.cpp": '#include "exporter/terminal/t.h"\n',
            "runtime/a.cpp": '  #  include "ui/window.h"\n',
            "ui/window.cpp": '#include "runtime/a.h"\n',
        }))
        self.assertEqual(include_layers.main(["include_layers.py", root]), 1)
        self.assertEqual([p.split(":")[0] for p in include_layers.check(root)],
                         ["exporter/records/r.cpp", "runtime/a.cpp"])
        os.remove(os.path.join(root, "exporter/records/r.cpp"))
        os.remove(os.path.join(root, "runtime/a.cpp"))
        self.assertEqual(include_layers.main(["include_layers.py", root]), 0)


if __name__ == "__main__":
    unittest.main()
