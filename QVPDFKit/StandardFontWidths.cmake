# Writes the glyph widths of the fourteen standard PDF fonts, read from their metric (AFM) files, as a C++ table
# that QVPDFStandardFonts.cpp includes. Run at build time: cmake -DAFM_DIR=... -DOUTPUT=... -P StandardFontWidths.cmake
#
# Each font becomes one string of "code width name" entries separated by ";", where code is the glyph's place in the
# font's built-in encoding (-1 when it has none). Glyphs of other scripts (named uniXXXX or afiiNNNNN) are left
# out: the standard encodings never reach them.

set(fonts
    "Courier=NimbusMonoPS-Regular" "Courier-Bold=NimbusMonoPS-Bold" "Courier-Oblique=NimbusMonoPS-Italic"
    "Courier-BoldOblique=NimbusMonoPS-BoldItalic"
    "Helvetica=NimbusSans-Regular" "Helvetica-Bold=NimbusSans-Bold" "Helvetica-Oblique=NimbusSans-Italic"
    "Helvetica-BoldOblique=NimbusSans-BoldItalic"
    "Times-Roman=NimbusRoman-Regular" "Times-Bold=NimbusRoman-Bold" "Times-Italic=NimbusRoman-Italic"
    "Times-BoldItalic=NimbusRoman-BoldItalic"
    "Symbol=StandardSymbolsPS" "ZapfDingbats=D050000L")

set(out "// Written at build time from the fonts' metric files; do not edit.\n")
foreach(pair IN LISTS fonts)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 pdfName)
    list(GET parts 1 fileName)
    set(file "${AFM_DIR}/${fileName}.afm")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "Missing font metrics ${file} (package fonts-urw-base35)")
    endif()
    file(STRINGS "${file}" lines REGEX "^C -?[0-9]+ ; WX [0-9.]+ ; N [^ ]+ ;")
    set(entries "")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^C (-?[0-9]+) ; WX ([0-9.]+) ; N ([^ ]+) ;" _ "${line}")
        set(code "${CMAKE_MATCH_1}")
        set(width "${CMAKE_MATCH_2}")
        set(name "${CMAKE_MATCH_3}")
        if(name MATCHES "^(uni[0-9A-F]|afii[0-9])")
            continue()
        endif()
        string(APPEND entries "${code} ${width} ${name};")
    endforeach()
    string(APPEND out "{\"${pdfName}\", \"${entries}\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
