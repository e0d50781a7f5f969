# The views of one save: card, list row, loading placeholders and the detail page (rules and view
# models in C++, views under qml/). Included by this directory's CMakeLists.txt.
target_sources(MivoApp PRIVATE
  BookmarkCardRules.cpp BookmarkCardRules.hpp
  BookmarkDetailModel.cpp BookmarkDetailModel.hpp
  BookmarkDetailPageData.cpp BookmarkDetailPageData.hpp
  BookmarkDetailRules.cpp BookmarkDetailRules.hpp
  BookmarkDetailSource.cpp BookmarkDetailSource.hpp
  BookmarkGlyphs.cpp BookmarkGlyphs.hpp
  BookmarkLinks.cpp BookmarkLinks.hpp
  BookmarkViewsQml.cpp BookmarkViewsQml.hpp
  FlowLayout.cpp FlowLayout.hpp
  MentionRules.cpp MentionRules.hpp
  RecipeRules.cpp RecipeRules.hpp)
# GLOBAL: MivoApp is defined in the parent directory, which must see the imported target.
find_package(Qt6 REQUIRED COMPONENTS Multimedia QuickControls2 GLOBAL)
target_link_libraries(MivoApp PUBLIC Qt6::Multimedia)
qt_add_resources(MivoApp "bookmarks_qml" PREFIX "/Mivo/Bookmarks" BASE qml FILES
  qml/BookmarkCard.qml qml/BookmarkDetailPage.qml qml/BookmarkListRow.qml qml/BookmarkListShimmer.qml
  qml/BookmarkRowShimmer.qml qml/BookmarkSymbol.qml qml/ChipBackground.qml qml/DetailHeader.qml
  qml/DetailMediaPreview.qml qml/DetailMentions.qml qml/DetailRecipe.qml qml/DetailRelated.qml
  qml/DetailSectionHeader.qml qml/DetailTakeaways.qml qml/DetailTextSections.qml qml/DetailUserNote.qml
  qml/PlaceholderDivider.qml qml/ReelCloseButton.qml qml/ReelImageViewer.qml qml/ReelVideoPlayer.qml
  qml/RelatedCardButton.qml qml/ResourceListShimmer.qml qml/RichResourceCard.qml qml/Shimmer.qml
  qml/ShimmerBlock.qml)

# Tests: table tests of the rules, the view model over a scripted service, the views' Qt Quick
# tests and their screenshots.
foreach(name BookmarkViewRulesTest BookmarkDetailModelTest)
  add_executable(${name} tests/${name}.cpp tests/DetailSourceFake.hpp)
  target_link_libraries(${name} PRIVATE mivo_data_test_support mivo_warnings)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endforeach()

add_library(mivo_bookmark_views_fixture STATIC tests/ViewsFixture.cpp tests/ViewsFixture.hpp tests/DetailSourceFake.hpp)
target_link_libraries(mivo_bookmark_views_fixture PUBLIC mivo_data_test_support Qt6::QuickControls2 PRIVATE mivo_warnings)
target_include_directories(mivo_bookmark_views_fixture PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests")

add_executable(BookmarkViewsScreenshotTest tests/BookmarkViewsScreenshotTest.cpp)
target_link_libraries(BookmarkViewsScreenshotTest PRIVATE mivo_bookmark_views_fixture mivo_warnings)
add_test(NAME BookmarkViewsScreenshotTest COMMAND BookmarkViewsScreenshotTest)
set_tests_properties(BookmarkViewsScreenshotTest PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 180)

find_package(Qt6 REQUIRED COMPONENTS QuickTest)
add_executable(BookmarkViewsQuickTest tests/BookmarkViewsQuickTest.cpp)
target_link_libraries(BookmarkViewsQuickTest PRIVATE mivo_bookmark_views_fixture Qt6::QuickTest mivo_warnings)
add_test(NAME BookmarkViewsQuickTest COMMAND BookmarkViewsQuickTest -input "${CMAKE_CURRENT_SOURCE_DIR}/tests/qml")
set_tests_properties(BookmarkViewsQuickTest PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
