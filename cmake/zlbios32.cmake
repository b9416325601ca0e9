# The ZLHUB plug-in zlbios32: the item framework, the platform layer and the
# item groups. Its code is one object library, linked into the plug-in and,
# unchanged, into the unit tests.
add_library(zlbios32_objects OBJECT)
zl_freestanding(zlbios32_objects)

add_subdirectory(framework)
add_subdirectory(platform)
add_subdirectory(items)

add_library(zlbios32 SHARED
    framework/entry.cpp
    framework/runtime.cpp
    $<TARGET_OBJECTS:zlbios32_objects>)
zl_freestanding(zlbios32)

if(ZL_WINDOWS)
    zl_import_library(zlio platform/zlio.def)
    zl_import_library(zlhub platform/zlhub.def)
    target_link_libraries(zlbios32 PRIVATE zlio_import zlhub_import)
    zl_deliverable_link(zlbios32 _DllMain@12 framework/zlbios32.def)
else()
    target_link_libraries(zlbios32 PRIVATE zlio zlhub kernel32)
    zl_deliverable_link(zlbios32 "" "")
endif()
