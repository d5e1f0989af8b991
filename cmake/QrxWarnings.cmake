# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(QRX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer: a build of its own (it cannot be combined with AddressSanitizer).
if(QRX_TSAN)
  if(QRX_SANITIZE)
    message(FATAL_ERROR "QRX_TSAN and QRX_SANITIZE exclude each other: use separate build folders")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
  # GCC notes every std::atomic_thread_fence (Boost.Asio has some) as unsupported by TSan.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
endif()
