# Library migration between the cloud and the self-host server: part of the module Mivo.SelfHost,
# included by Mivo/SelfHost/CMakeLists.txt after mivo_add_area(SelfHost ...).
target_sources(MivoSelfHost PRIVATE
    Migration/LibraryMigrator.cpp Migration/LibraryMigrator.hpp
    Migration/MigrationCloudIdentity.cpp Migration/MigrationCloudIdentity.hpp
    Migration/MigrationCheckpoint.cpp Migration/MigrationCheckpoint.hpp
    Migration/MigrationDocuments.cpp Migration/MigrationDocuments.hpp
    Migration/MigrationEndpoints.cpp Migration/MigrationEndpoints.hpp
    Migration/MigrationHTTPClient.cpp Migration/MigrationHTTPClient.hpp
    Migration/MigrationInventory.cpp Migration/MigrationInventory.hpp
    Migration/MigrationMediaCopy.cpp
    Migration/MigrationPasses.cpp
    Migration/MigrationProgressModel.cpp Migration/MigrationProgressModel.hpp
    Migration/MigrationSheetController.cpp Migration/MigrationSheetController.hpp
    Migration/MigrationTransferQueue.hpp
    Migration/MigrationTypes.cpp Migration/MigrationTypes.hpp)
set_source_files_properties(Migration/qml/MigrationSheet.qml PROPERTIES QT_RESOURCE_ALIAS MigrationSheet.qml)
qt_target_qml_sources(MivoSelfHost QML_FILES Migration/qml/MigrationSheet.qml)
# The QML type registrations include the registered headers by file name.
target_include_directories(MivoSelfHost PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Migration")
