# The audio and video blocks of the File viewer, included from app/CMakeLists.txt.

# The audio channels' client, the libmpv video player and its output, and the blocks'
# rules: no widgets. The media store (app_file_core) names the folder videos play from.
add_library(app_file_blocks_core STATIC
  file/media/audio_player_client.cpp
  file/media/media_block_rules.cpp
  file/media/video_output.cpp
  file/media/video_player.cpp
)
set_target_properties(app_file_blocks_core PROPERTIES AUTOMOC ON)
target_include_directories(app_file_blocks_core PUBLIC ${PROJECT_SOURCE_DIR})
# marrowvane_platform: libmpv's clean-up thread, shared with the media classes.
target_link_libraries(app_file_blocks_core PUBLIC app_file_core marrowvane_engine Qt6::Core Qt6::Gui QCoro6::Core
  PRIVATE marrowvane_platform PkgConfig::MPV Threads::Threads)

# The two block views.
add_library(app_file_blocks STATIC
  file/media/audio_block_view.cpp
  file/media/video_block_view.cpp
)
set_target_properties(app_file_blocks PROPERTIES AUTOMOC ON)
target_link_libraries(app_file_blocks PUBLIC app_file_blocks_core app_screens)
