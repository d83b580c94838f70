# Tests of the platform's prefix, paths, registry, INI files and codec.
kestrel_test(NAME platform_paths_test SOURCES test_paths.cpp LIBS kestrel_paths LABELS platform)
kestrel_test(NAME platform_settings_test SOURCES test_registry.cpp test_inifile.cpp LIBS kestrel_settings
             LABELS platform)
if(TARGET kestrel_codec)
  kestrel_test(NAME platform_codec_test SOURCES test_codec.cpp LIBS kestrel_codec LABELS platform)
endif()
