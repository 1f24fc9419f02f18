a = { b }{ b }
b = { c }{ c }
c = { a } "\u00e9\U01F600"
