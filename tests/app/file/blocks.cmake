# The audio and video blocks' tests, included from this folder's CMakeLists.txt.

marrowvane_test(app_file_blocks_core_tests CORE
  SOURCES media/media_block_rules_test.cpp media/audio_player_client_test.cpp fake_soundline_server.cpp
    fake_soundline_server.h ${PROJECT_SOURCE_DIR}/tests/app/core/await.h
  LIBS app_file_blocks_core)
target_include_directories(app_file_blocks_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/core)

# Against the fake audio library, and once against the real one on libmpv.
marrowvane_test(app_file_blocks_tests
  SOURCES media/audio_block_view_test.cpp fake_soundline_server.cpp fake_soundline_server.h app_theme_environment.h
    ${PROJECT_SOURCE_DIR}/tests/platform/media_fixture.cpp
  LIBS app_file_blocks soundline_windows_plus_plugin marrowvane_platform)
target_include_directories(app_file_blocks_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform)

# libmpv's renderer into a real window; the videos come from ffmpeg.
marrowvane_test(app_file_blocks_xvfb_tests XVFB
  SOURCES media/video_block_view_test.cpp app_theme_environment.h
  LIBS app_file_blocks)
