# Sourced by the scripts: configure, build and test through CMakePresets.json.
#
#   korvane_preset_dir PRESET              the preset's binary folder
#   korvane_configure PRESET [CMAKE_ARGS]  cmake --preset PRESET
#   korvane_build PRESET [BUILD_ARGS]      cmake --build --preset PRESET
#   korvane_test PRESET [CTEST_ARGS]       ctest --preset PRESET
#   korvane_test_folder DIR [CTEST_ARGS]   ctest in DIR as a test preset would
#
# Each preset has a folder of its own, build/PRESET, so no two share a
# cache. KORVANE_BUILD_ROOT moves them all (to KORVANE_BUILD_ROOT/PRESET).
# Set korvane_source_dir before sourcing this file.

korvane_build_root=${KORVANE_BUILD_ROOT:-$korvane_source_dir/build}

korvane_preset_dir() {
    printf '%s/%s\n' "$korvane_build_root" "$1"
}

# The presets' own folder, or a moved one that the commands are told of.
korvane_moved() {
    [ "$(korvane_preset_dir "$1")" != "$korvane_source_dir/build/$1" ]
}

korvane_configure() {
    _preset=$1
    shift
    if korvane_moved "$_preset"; then
        set -- -B "$(korvane_preset_dir "$_preset")" "$@"
    fi
    (cd "$korvane_source_dir" && cmake --preset "$_preset" "$@")
}

# What a preset builds and tests beyond the defaults, for a moved folder,
# where the presets' own targets and filters do not reach: as
# CMakePresets.json says, the tsan preset builds threads_tests and runs
# label threads, the fuzz preset label fuzz.
korvane_preset_targets() {
    case $1 in tsan) echo "--target threads_tests" ;; esac
}
korvane_preset_labels() {
    case $1 in tsan) echo "-L threads" ;; fuzz) echo "-L fuzz" ;; esac
}

korvane_build() {
    _preset=$1
    shift
    if korvane_moved "$_preset"; then
        # shellcheck disable=SC2046
        cmake --build "$(korvane_preset_dir "$_preset")" $(korvane_preset_targets "$_preset") "$@"
    else
        (cd "$korvane_source_dir" && cmake --build --preset "$_preset" "$@")
    fi
}

# ctest takes a test preset's folder from the preset alone (--test-dir does
# not move it), so a moved folder is tested with the test presets' settings
# given here: output on failure, no test found is an error, 60 s a test,
# and the preset's label.
korvane_test_folder() {
    _folder=$1
    shift
    ctest --test-dir "$_folder" --output-on-failure --no-tests=error --timeout 60 "$@"
}

korvane_test() {
    _preset=$1
    shift
    if korvane_moved "$_preset"; then
        # shellcheck disable=SC2046
        korvane_test_folder "$(korvane_preset_dir "$_preset")" $(korvane_preset_labels "$_preset") "$@"
    else
        (cd "$korvane_source_dir" && ctest --preset "$_preset" "$@")
    fi
}
