# The File viewer's tests, included from this folder's CMakeLists.txt.
find_package(qpdf REQUIRED)

# Links, checklists and the ticks' store: no widgets.
marrowvane_test(app_file_viewer_core_tests CORE
  SOURCES viewer/link_text_test.cpp viewer/saved_text_view_rules_test.cpp
  LIBS app_file_core)

# The print layout, the PDF pages, the viewer and its place on the home screen.
marrowvane_test(app_file_viewer_tests
  SOURCES viewer_fixture.h print/saved_text_print_test.cpp pdf/pdf_pages_test.cpp viewer/link_aware_text_test.cpp
    viewer/saved_text_view_page_test.cpp pages/file_pages_viewer_test.cpp fake_soundline_server.cpp fake_soundline_server.h
    ${PROJECT_SOURCE_DIR}/tests/app/core/fake_home_context.h
  LIBS app_file_screens Qt6::Test qpdf::libqpdf)

# The viewer and the print preview in a real window.
marrowvane_test(app_file_viewer_xvfb_tests XVFB
  SOURCES viewer/viewer_screen_test.cpp viewer_fixture.h
  LIBS app_file_screens Qt6::Test)

# The signed copy of a PDF and the signing of Files.
marrowvane_test(app_file_signing_tests
  SOURCES signing/pdf_signing_test.cpp signing/file_signing_test.cpp viewer_fixture.h
    ${PROJECT_SOURCE_DIR}/tests/app/core/fake_home_context.h
  LIBS app_file_screens Qt6::Test)
