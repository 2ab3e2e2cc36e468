# Writes the page as a C++ string constant (cmake -DIN=page.html -DOUT=x.cc -P embed.cmake).
file(READ ${IN} content)
file(WRITE ${OUT} "#include \"workbench/page_assets.h\"\nconst char* const kPageHtml = R\"QORSCANPAGE(${content})QORSCANPAGE\";\n")
