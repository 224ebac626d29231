tolvy -1
55 xxh3=13c2371eb5cbbc27	alpha.txt
56 xxh3=203c144da2dfef44	beta.txt
ü8lİ„Ú˜šèÜq’I#"í1kyvÕczrÖ¸4EĞìz3÷ç‡O=Xqtı?Àúş3ƒİzˆUs,0ôh×ˆkgª