# The File viewer, link-aware text, the PDF pages and printing, included from
# app/CMakeLists.txt after the File editor's libraries.
find_package(qpdf REQUIRED)

# The rules, the checklist saves, the print layout and the PDF raster service: no widgets.
target_sources(app_file_core PRIVATE
  file/viewer/checklist_saves.cpp
  file/viewer/link_text.cpp
  file/viewer/link_text_layout.cpp
  file/pdf/pdf_page_raster.cpp
  file/signing/pdf_signing.cpp
  file/signing/file_signing_rules.cpp
  file/print/print_questions.h
  file/print/saved_text_print.cpp
  file/viewer/saved_text_view_rules.cpp
)
set_target_properties(app_file_core PROPERTIES AUTOMOC ON)
target_link_libraries(app_file_core PUBLIC Qt6::Pdf PRIVATE qpdf::libqpdf)

target_sources(app_file_screens PRIVATE
  file/print/dialog_print_questions.cpp
  file/signing/file_signing.cpp
  file/signing/quon_pdf_sign_page.cpp
  file/signing/quon_pdf_sign_page.h
  file/viewer/link_aware_text.cpp
  file/pdf/quon_inline_pdf_block.cpp
  file/pdf/quon_pdf_viewer_page.cpp
  file/viewer/saved_text_view_hooks.h
  file/viewer/saved_text_view_page.cpp
  file/viewer/viewer_blocks.cpp
)
target_link_libraries(app_file_screens PUBLIC Qt6::PdfWidgets Qt6::PrintSupport)
# Its helpers share names with the signing page's own: unity builds keep them apart.
set_source_files_properties(file/pdf/quon_pdf_viewer_page.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
