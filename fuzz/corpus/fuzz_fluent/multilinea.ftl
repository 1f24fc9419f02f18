## grupo
# c
k =
    uno
      dos
    { "{" }

    tres
.attr = x
#roto
