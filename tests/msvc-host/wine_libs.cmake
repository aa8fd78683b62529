# Wine's import libraries for the width in quorrin_wine_arch (x86_64 or i686), into
# quorrin_wine_libs, and the flag lld-link needs with them in quorrin_wine_link_flags.
if(quorrin_wine_arch STREQUAL x86_64)
  set(quorrin_wine_libs /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
  set(quorrin_wine_link_flags "")
else()
  set(quorrin_wine_libs /usr/lib/i386-linux-gnu/wine/i386-windows)
  set(quorrin_wine_link_flags /safeseh:no)  # Wine's import libraries carry no SEH tables
endif()
