  .section .rodata
  .global chronavel_icon_png
  .global chronavel_icon_png_end
  .balign 16
chronavel_icon_png:
  .incbin ICON_PNG_PATH
chronavel_icon_png_end:
  .byte 0
  .section .note.GNU-stack,"",@progbits
